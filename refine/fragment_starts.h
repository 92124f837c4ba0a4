// Superpositions of fragment pairs as starts: fragments of a of several
// lengths against fragments of b of the same length, each superposition
// judged by how many of a's residues it brings near some residue of b.
#pragma once

#include <cstdint>
#include <vector>

#include "aligned_pairs.h"
#include "realign.h"
#include "tm_score.h"

// The count best superpositions (b onto a) by the sum over residues of a of
// their best TM term against b, ties to the earlier fragment pair.
std::vector<Rigid> fragmentSuperpositions(const ChainCoords& a, const ChainCoords& b, double d0, uint32_t count,
                                          RealignScratch& scratch);
