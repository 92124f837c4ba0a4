// The names file beside a database (DB.names): PATH<TAB>RESIDUES[<TAB>CHAIN]
// per entry, in entry order; lines after the entries (a trailer) are ignored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct EntryName {
  std::string path;   // as written, escapes kept
  std::string chain;  // empty when the line has no third column
};

// The first count lines of the file. False with a reason when it cannot be
// read, holds fewer lines, a line is not PATH<TAB>RESIDUES[<TAB>CHAIN], or
// its residue count differs from lengths[k] (the file belongs to another
// database then).
bool readEntryNames(const std::string& path, const uint32_t* lengths, uint32_t count,
                    std::vector<EntryName>& names, std::string& error);
