/*
 * Reads structure arguments from a text file and appends them, leaving what the vector already
 * holds in place.
 */
#include "query_list.h"

#include <fstream>

bool readQueryList(const std::string& path, std::vector<std::string>* queries, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = path + ": cannot open the list of queries";
    return false;
  }
  for (std::string line; std::getline(in, line);) {
    // Done before the tests below, so a line holding nothing but a CR counts as empty.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    queries->push_back(line);
  }
  if (in.bad()) {
    *error = path + ": read error";
    return false;
  }
  return true;
}
