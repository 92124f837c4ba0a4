// Ranking of scores by the engine's quicksort on the first element.
#pragma once

#include <cstdint>

namespace qel {

// Ranges up to this many positions are always partitioned by plain scans.
inline constexpr uint64_t kPlainScanLimit = 1024;

// Reorders order[lo..hi] (both included) so that the scores it refers to do
// not increase, exactly as the quicksort on the first element does: pivot
// P = score of order[lo]; i from lo+1 moves up over scores >= P, j from hi
// moves down over scores <= P, out-of-place pairs are exchanged; the pivot
// then goes to i (score at i > P) or to i-1, and both parts are sorted the
// same way. Every score must be a number.
//
// The order is the procedure's, but not its cost: the shorter part is sorted
// first by recursion and the longer one by the loop, so the depth stays
// logarithmic; and once a range splits very unevenly (equal or ordered
// scores), its scans jump through a min/max tree of the scores instead of
// stepping, so such inputs cost n log n instead of n^2. plainScanLimit is
// the size above which that tree may be used.
void rankNumericScores(const float* scores, unsigned int* order, uint64_t lo, uint64_t hi,
                       uint64_t plainScanLimit = kPlainScanLimit);

}  // namespace qel
