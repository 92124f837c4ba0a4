// One aligned pair of residues of two chains: the one type of the
// comparison (compare/), the refinement (refine/) and the tables built on them.
#pragma once

#include <cstdint>

// Residue a of the first chain paired with residue b of the second (0-based,
// chain order).
struct AlignedPair {
  uint32_t a = 0;
  uint32_t b = 0;
};
