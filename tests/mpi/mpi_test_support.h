// Databases for the all-pairs program tests, and their expected outputs.
#pragma once

#include <cmath>

#include <string>
#include <vector>

#include "pair_selection.h"
#include "tool_test_support.h"

// qelMkDB's database of the bundled examples (profile widths of method, e.g.
// "-nw1") written to path, with path.names.
void buildExampleDb(const std::string& path, const std::string& method);

// A database of count random-walk entries of 1 ... 120 residues, some of
// them repeated (equal scores), with a names file that gives some a chain.
void buildGeneratedDb(const std::string& path, uint32_t count, uint32_t dim, uint32_t seed);

// The table the selection must give, made from the plain aligners' full
// matrix by sorting each entry's partners.
std::string expectedTable(const std::string& dbPath, const char* method, const SelectionRule& rule,
                          double maxEvalue = NAN);
