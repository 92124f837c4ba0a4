// Reading the names file that qelMkDB writes beside a database.
#pragma once

#include <string>
#include <vector>

// The name field (as written, escapes kept) of every line, in entry order;
// lines are NAME<TAB>RESIDUES, or NAME<TAB>RESIDUES<TAB>CHAIN as qelMkDB
// writes them now; the database identity line is not an entry. False with a
// reason when the file cannot be read or a line has no tab.
bool readNamesFile(const std::string& path, std::vector<std::string>& names, std::string& error);
