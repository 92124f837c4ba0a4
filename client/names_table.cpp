/*
 * Reads a names file line by line into a list whose positions are the entry indices, so identity
 * lines must not take a place.
 */
#include "names_table.h"

#include <fstream>

#include "db_identity.h"

bool readNamesFile(const std::string& path, std::vector<std::string>& names, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot open the names file";
    return false;
  }
  names.clear();
  std::string line;
  DbIdentity identity;
  while (std::getline(in, line)) {
    if (parseIdentityLine(line, identity)) continue;
    // Names escape their tabs: the first tab ends the name.
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      error = path + ": line " + std::to_string(names.size() + 1) + " is not NAME<TAB>RESIDUES";
      return false;
    }
    names.push_back(line.substr(0, tab));
  }
  // getline also stops on a read failure; without this check a cut-off list would pass as
  // complete.
  if (in.bad()) {
    error = path + ": read error";
    return false;
  }
  return true;
}
