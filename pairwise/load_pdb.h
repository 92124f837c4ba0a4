// qelOvO's reading of a chain: the structure reader's chain as a _seq
// record with its profile, and the messages qelOvO prints on the way.
#pragma once

#include <string>

#include "chain.h"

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
