// What the search daemon and its clients share on the wire: the request's
// limits and the record of one ranked hit. No device code is needed to use it.
#pragma once

#include <cstdint>

namespace qel {

// Longest query chain the search kernel accepts, in residues; QEL.cl sizes
// its local working row with the same number (QEL_MAX_QUERY_LENGTH).
constexpr uint32_t kMaxQueryLength = 5000;

// Largest result count a client may ask for.
constexpr uint32_t kMaxResultCount = 100000;

// One ranked entry; an array of them is the wire response.
struct _query_result {
  uint32_t index;
  float score;
};

// Index reported for result slots beyond the database's sequence count.
constexpr uint32_t kNoSequence = 4294967295u;

}  // namespace qel
