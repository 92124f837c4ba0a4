// Score-only aligners that run one pair per SIMD lane. All lanes share slice
// B (the working-row side) and each lane has its own slice A; every lane does
// exactly the operations of the scalar nw/sw in the same order, so each lane's
// result is bit-identical to the scalar one.
#pragma once

#include <cstdint>

constexpr unsigned kMaxLanes = 16;

// One batch of lanes. Every slice has at least two residues; lanes that carry
// no real pair repeat another lane's slice and their results are ignored.
struct LaneJob {
  const float* b;             // slice B, lengthB x dim floats
  uint32_t lengthB;
  const float* a[kMaxLanes];  // slice A of each lane
  uint32_t lengthA[kMaxLanes];
  float nu;
  float gap;                  // local method only
  // Scratch, 64-byte aligned: lengthB x lanes floats each for row and
  // gapRow, lengthB x dim floats for colDiff.
  float* row;
  float* gapRow;
  float* colDiff;
};

// Writes one raw result per lane: the last cell V(lengthA-1, lengthB-1) for
// the global method (not yet normalised), the best cell for the local one.
using LaneKernel = void (*)(const LaneJob& job, float* out);

// Narrowed fastExp of n values (any n): out[k] = (float)fastExpPure(y[k]).
using LaneFastExp = void (*)(const float* y, float* out, uint32_t n);

// The kernels of one instruction set. Index [dim - 1], dim 1 or 2.
struct KernelSet {
  const char* name;
  unsigned lanes;
  LaneKernel global[2];
  LaneKernel local[2];
  LaneFastExp fastExpNarrow;  // as the global kernel does it: fast form, exact on demand
  LaneFastExp fastExpExact;   // the exact form alone
};

KernelSet sse2Kernels();
KernelSet avx2Kernels();
KernelSet avx512Kernels();
