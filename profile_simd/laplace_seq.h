// Two-value query profile (widths 5.0 and 14.5) from raw C-alpha coordinates.
#pragma once

#include <cstdint>

// coordinates: n x 3 floats (x, y, z per residue); output: n x 2 floats,
// element 2i for width 5.0 and 2i+1 for width 14.5. Uses the library exp.
// Several residues per vector instruction where the CPU allows (see
// docs/simd.md), on several threads for long chains; always the bits
// laplaceSeqPlain gives. Returns true.
bool laplaceSeq(const float* coordinates, uint32_t n, float* output);

// The plain reference, one residue at a time. Returns false, writing
// nothing, when its scratch (2n doubles) cannot be had.
bool laplaceSeqPlain(const float* coordinates, uint32_t n, float* output);
