// C-alpha chain reader for PDB coordinate files.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "chain.h"
#include "residue_letters.h"

struct CAlphaChain {
  std::vector<_point> points;
  std::string residues;
};

// The column rules of the first releases, kept as the reference the
// structure reader's mends are measured against: "ATOM"/"HETATM" records
// whose columns 14-15 read "CA", up to the first "TER" line, one per change
// of the residue-number field (columns 23-26). Unknown residue names print
// "error : NAME" on msgs (flushed) and stay in the chain.
CAlphaChain readCAlphaChain(std::istream& in, std::ostream& msgs);

// Reads the chain that a structure argument (PATH or PATH:CHAIN, PDB or
// mmCIF, plain or gzip) names and computes its profile for dim widths.
// A file that cannot be opened prints "Error, PDB file not found" on standard
// output and gives the empty record; so do a read error, after "Error, PDB
// file could not be read", and an unknown chain or unparsable mmCIF text,
// after a line that says why. The caller frees values and coords.
_seq loadPDB(const char* fileName, int dim, const float* widths);

// The line qelOvO prints (without its newline) for a chain the aligners
// cannot take, fewer than two residues; "" for a chain they can.
std::string chainRefusal(const _seq& seq, const std::string& fileName);
