// Numbers of fixed-column PDB fields, as atof and atoi read them.
#pragma once

#include <cstdint>

// (float)atof of the 8 characters at field, no terminator needed. Fields
// of the form [spaces][-]digits.digits (1 to 3 decimals) filling all 8
// columns are read directly, every other field by atof.
float pdbCoordinate(const char* field);

// (int32_t)atoi of the 4 characters at field.
int32_t pdbResidueNumber(const char* field);
