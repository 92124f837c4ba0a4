// Limits shared by the search kernel's host side and the daemon.
#pragma once

#include <cstdint>

namespace qel {

// Longest query chain the search kernel accepts, in residues; QEL.cl sizes
// its local working row with the same number (QEL_MAX_QUERY_LENGTH).
constexpr uint32_t kMaxQueryLength = 5000;

// Largest result count a client may ask for.
constexpr uint32_t kMaxResultCount = 100000;

}  // namespace qel
