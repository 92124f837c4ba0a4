// Secondary structure from C-alpha distances alone (after the TM-align
// paper): residue i is a helix ('H') or strand ('E') residue when the six
// distances within residues i-2 ... i+2 lie near those of an ideal helix
// (strand); short runs are set back to coil ('C').
#pragma once

#include <string>

#include "aligned_pairs.h"
#include "realign.h"

std::string assignSecondaryStructure(const ChainCoords& chain);

// Alignment of the two assignments: a pair scores 1 when the letters agree,
// 0 otherwise; a gap opens at -1.
void alignSecondaryStructure(const std::string& a, const std::string& b, RealignScratch& scratch,
                             Alignment* out);
