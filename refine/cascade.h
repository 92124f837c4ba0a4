// A cascade of two refinements: every candidate pair is first refined from
// the profile paths alone (quickRefineOptions), then each query's best few
// by that quick refinement are refined again from every start (that result
// replaces the quick one); the others keep their quick scores.
#pragma once

#include <cstdint>
#include <vector>

#include "refine_pair.h"

// The refinement of the cascade's first pass: every kind of start but the
// fragment superpositions (the costliest), through the usual iteration.
RefineOptions quickRefineOptions();

// Whether a search with candidates targets a query (at most) runs the
// cascade: 0 < fullTop < candidates; otherwise every candidate is refined
// once, from every start.
inline bool cascadeRuns(uint32_t fullTop, uint32_t candidates) { return fullTop > 0 && fullTop < candidates; }

// Positions of the count highest of scores[0, n), best first; equal scores
// to the lower targets[k] (targets: the hits' target indices, all distinct).
// A NaN score counts as the lowest. count 0 or at least n: every position.
std::vector<uint32_t> bestQuickHits(const double* scores, const uint32_t* targets, uint32_t n, uint32_t count);
