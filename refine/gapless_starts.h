// Gapless threadings of two chains as starting alignments: shifts of b along
// a whose overlap covers at least half the shorter chain, screened by the TM
// sum (on every second overlap pair) under one superposition fitted to every
// fourth; every second shift first, then the neighbours of the best.
#pragma once

#include <cstdint>
#include <vector>

#include "aligned_pairs.h"

// The count best shifts (ties to the smaller shift b - a), best first, each
// at least 10 from the ones before it.
std::vector<Alignment> bestGaplessThreadings(const ChainCoords& a, const ChainCoords& b, double d0,
                                             uint32_t count);
