// Gapless threadings of two chains as starting alignments: every shift of b
// along a whose overlap covers at least half the shorter chain, each scored
// by its TM sum under the superposition of the whole overlap; the best 128
// also under that of the overlap's pairs within d0 of it.
#pragma once

#include <cstdint>
#include <vector>

#include "aligned_pairs.h"

// The count best shifts (ties to the smaller shift b - a), best first, each
// at least 10 from the ones before it.
std::vector<Alignment> bestGaplessThreadings(const ChainCoords& a, const ChainCoords& b, double d0,
                                             uint32_t count);
