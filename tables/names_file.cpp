/*
 * Parses the names file line by line into a local NamesFile, which replaces the caller's only on
 * success. A line that is not an entry is held back as pending: if another line follows, it is an
 * error; if the input ends there, it becomes the trailer.
 */
#include "names_file.h"

#include <fstream>

#include "table_text.h"

namespace {

bool parseCount(const std::string& text, uint32_t* value) {
  // Ten digits cannot overflow the 64-bit sum: 4294967295 passes, and 4294967296 is refused by the
  // range test below.
  if (text.empty() || text.size() > 10) return false;
  uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > UINT32_MAX) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

bool parseEntry(const std::string& line, NamesEntry* entry) {
  const size_t tab = line.find('\t');
  if (tab == std::string::npos) return false;
  const size_t second = line.find('\t', tab + 1);
  const std::string count = line.substr(tab + 1, second == std::string::npos ? std::string::npos : second - tab - 1);
  if (!parseCount(count, &entry->residues)) return false;
  entry->chain.clear();
  if (second != std::string::npos) {
    entry->chain = line.substr(second + 1);
    // Looks for a fourth column before unescaping, while a tab in the text is still a separator.
    if (entry->chain.find('\t') != std::string::npos) return false;
    entry->chain = unescapeField(entry->chain);
  }
  entry->path = unescapeField(line.substr(0, tab));
  return true;
}

}  // namespace

bool readNames(std::istream& in, NamesFile* names, std::string* error) {
  NamesFile out;
  std::string line, pending;
  bool havePending = false;
  uint64_t lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The bad line is the one before this, hence lineNumber - 1.
    if (havePending) {
      *error = "line " + std::to_string(lineNumber - 1) + " is not PATH<TAB>RESIDUES[<TAB>CHAIN]";
      return false;
    }
    NamesEntry entry;
    if (parseEntry(line, &entry)) {
      out.entries.push_back(std::move(entry));
    } else {
      pending = line;
      havePending = true;
    }
  }
  if (in.bad()) {
    *error = "read error";
    return false;
  }
  // A blank last line also leaves the trailer empty.
  if (havePending) out.trailer = pending;
  *names = std::move(out);
  return true;
}

bool readNamesFile(const std::string& path, NamesFile* names, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = path + ": cannot open the names file";
    return false;
  }
  if (!readNames(in, names, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}
