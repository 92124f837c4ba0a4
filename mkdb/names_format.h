// Names file beside each database: one line per entry, in entry order,
// "NAME<TAB>RESIDUES". NAME is the input path with backslash, tab, newline
// and carriage return written as \\, \t, \n and \r, so a line never splits.
#pragma once

#include <cstdint>
#include <string>

std::string escapeName(const std::string& name);
std::string namesLine(const std::string& name, uint32_t residues);
