// The names file of a loaded database (DB.names), read by the tables reader
// and checked against the database's entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "names_file.h"

// The first count lines as entries, paths and chains unescaped; lines
// after them are not looked at. False with a reason when the file cannot be read,
// holds fewer entries, a line is not PATH<TAB>RESIDUES[<TAB>CHAIN], or an
// entry's residue count differs from lengths[k] (the file belongs to
// another database then).
bool readEntryNames(const std::string& path, const uint32_t* lengths, uint32_t count,
                    std::vector<NamesEntry>& names, std::string& error);
