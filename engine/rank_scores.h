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
//
// Only positions lo .. lo+needed-1 are sure to hold their final entries:
// parts that begin at or after lo+needed are left unsorted (the procedure
// never moves an entry across a part's bounds, so the first needed entries
// are those of the whole sort).
void rankNumericScores(const float* scores, unsigned int* order, uint64_t lo, uint64_t hi,
                       uint64_t plainScanLimit = kPlainScanLimit, uint64_t needed = UINT64_MAX);

// The engine's ranking of order[0 .. count-1]: not-a-number scores moved
// last (stably), the others ranked as above; the first needed entries are
// final.
void rankScores(const float* scores, unsigned int* order, uint64_t count, uint64_t needed);

}  // namespace qel
