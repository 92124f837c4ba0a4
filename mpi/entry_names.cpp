/*
 * Loads the leading lines of the names file into memory, lets readNames parse them, and accepts
 * the result when it matches the database entry by entry. Lines beyond count are left unread, so a
 * trailer never reaches the parser. names is assigned at the very end, so a failed call leaves it
 * as it was.
 */
#include "entry_names.h"

#include <fstream>
#include <sstream>


bool readEntryNames(const std::string& path, const uint32_t* lengths, uint32_t count,
                    std::vector<NamesEntry>& names, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open the names file";
    return false;
  }
  std::string head, line;
  uint32_t lines = 0;
  while (lines < count && std::getline(in, line)) {
    head += line + '\n';
    ++lines;
  }
  if (in.bad()) {
    error = path + ": read error";
    return false;
  }
  std::istringstream text(head);
  NamesFile file;
  if (!readNames(text, &file, &error)) {
    error = path + ": " + error;
    return false;
  }
  std::vector<NamesEntry>& entries = file.entries;
  for (size_t k = 0; k < entries.size(); ++k)
    if (entries[k].residues != lengths[k]) {
      error = path + ": line " + std::to_string(k + 1) + " has " + std::to_string(entries[k].residues) +
              " residues, the database entry " + std::to_string(lengths[k]) + "; not this database's names file";
      return false;
    }
  if (entries.size() < lines) {  // the last line read is not an entry
    error = path + ": line " + std::to_string(lines) + " is not PATH<TAB>RESIDUES[<TAB>CHAIN]";
    return false;
  }
  if (lines < count) {
    error = path + ": " + std::to_string(lines) + " lines for " + std::to_string(count) + " entries";
    return false;
  }
  names = std::move(entries);
  return true;
}
