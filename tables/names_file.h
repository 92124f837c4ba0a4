// Reader of the names file beside a database: one line per entry, entry k on
// line k + 1, "PATH<TAB>RESIDUES" or "PATH<TAB>RESIDUES<TAB>CHAIN", PATH and
// CHAIN escaped as escapeField writes them. A last line that is not of this
// form is the file's trailer (kept, not an entry).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

struct NamesEntry {
  std::string path;    // unescaped
  uint32_t residues = 0;
  std::string chain;   // unescaped; "" in the two-column form
};

struct NamesFile {
  std::vector<NamesEntry> entries;
  std::string trailer;  // "" when there is none
};

// False with a reason naming the line when a line other than the last is
// not an entry, or on a read error. A CR before a line's end is dropped.
bool readNames(std::istream& in, NamesFile* names, std::string* error);

// The same from a file; the reason names the file.
bool readNamesFile(const std::string& path, NamesFile* names, std::string* error);
