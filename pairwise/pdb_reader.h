// C-alpha chain reader for PDB coordinate files.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "chain.h"

// One-letter code of a three-letter residue name (exact, case-sensitive);
// 'X' for names outside the table.
char letterOfResidue(std::string name);

struct CAlphaChain {
  std::vector<_point> points;
  std::string residues;
};

// Reads "ATOM"/"HETATM" records of atom "CA" up to the first "TER" line, one
// per residue-number field change. Unknown residue names print
// "error : NAME" on msgs (flushed) and stay in the chain.
CAlphaChain readCAlphaChain(std::istream& in, std::ostream& msgs);

// Reads the named file's chain and computes its profile for dim widths.
// A file that cannot be opened prints "Error, PDB file not found" on standard
// output and gives the empty record; so does a read error, after "Error, PDB
// file could not be read". The caller frees values and coords.
_seq loadPDB(const char* fileName, int dim, const float* widths);
