/*
 * Reads the names file line by line, splitting at tabs and checking each residue count against the
 * database as it goes. The first bad line ends the read, and names then still holds the entries
 * accepted before it, so callers should use it on success alone.
 */
#include "names_file.h"

#include <fstream>

namespace {

bool parseCount(const std::string& text, uint32_t& value) {
  // Ten digits are enough for UINT32_MAX and cannot overflow the 64-bit sum; 4294967296 gets
  // through here and is refused below.
  if (text.empty() || text.size() > 10) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > UINT32_MAX) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

bool readEntryNames(const std::string& path, const uint32_t* lengths, uint32_t count,
                    std::vector<EntryName>& names, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open the names file";
    return false;
  }
  names.clear();
  names.reserve(count);
  std::string line;
  while (names.size() < count && std::getline(in, line)) {
    const std::string where = path + ": line " + std::to_string(names.size() + 1);
    // Accepts CRLF line ends, whose carriage return would otherwise end up in the last column.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t tab = line.find('\t');
    const size_t tab2 = tab == std::string::npos ? tab : line.find('\t', tab + 1);
    uint32_t residues = 0;
    // For ab, tab, 120, tab, A the tabs sit at 2 and 6, giving the 3 characters from position 3 as
    // the count. A third tab is refused.
    if (tab == std::string::npos ||
        !parseCount(line.substr(tab + 1, tab2 == std::string::npos ? std::string::npos : tab2 - tab - 1), residues) ||
        (tab2 != std::string::npos && line.find('\t', tab2 + 1) != std::string::npos)) {
      error = where + " is not PATH<TAB>RESIDUES[<TAB>CHAIN]";
      return false;
    }
    const uint32_t k = static_cast<uint32_t>(names.size());
    if (residues != lengths[k]) {
      error = where + " has " + std::to_string(residues) + " residues, the database entry " +
              std::to_string(lengths[k]) + "; not this database's names file";
      return false;
    }
    names.push_back({line.substr(0, tab), tab2 == std::string::npos ? std::string() : line.substr(tab2 + 1)});
  }
  if (in.bad()) {
    error = path + ": read error";
    return false;
  }
  if (names.size() < count) {
    error = path + ": " + std::to_string(names.size()) + " lines for " + std::to_string(count) + " entries";
    return false;
  }
  return true;
}
