// Values of one matrix column that do not depend on the recurrence, for
// every row at once: the local method's penalty nu * D and the global
// method's match value, D the position distance of common/scoring.h. Each
// vector lane does the scalar operations in the same order, so every value
// has the bits of the plain code (column_values.h).
#pragma once

#include <cstdint>

// Widest vector of any set, in floats: the padding the buffers need.
constexpr uint32_t kColumnPad = 16;

// Column i (i >= 1) of profile a against rows 1 .. rows - 1 of b. b is split
// into dim planes, plane k holding value k of every residue, each readable
// up to rows + kColumnPad floats. out must hold rows + kColumnPad floats;
// out[j] is set for 1 <= j < rows, the padding may be overwritten.
struct ColumnJob {
  uint32_t dim;
  const float* a;  // residue-major, dim values per residue
  uint32_t i;
  const float* const* planes;
  uint32_t rows;
  float nu;
};

using ColumnKernel = void (*)(const ColumnJob& job, float* out);

// Widest strip of any set, in columns, and the largest profile dimension
// the strips take (larger ones go column by column).
constexpr uint32_t kMaxStripLanes = 8;
constexpr uint32_t kMaxStripDim = 4;

// A strip of as many columns as the set has lanes, i0 .. i0 + lanes - 1
// (all below the length of a), filled as a wavefront: at step t lane k
// computes cell (i0 + k, t - k), so the lanes are independent. Every cell
// makes the scalar fill's operations in the same order (aligners.cpp).
// b comes in reversed planes: reversed[k][pivot - j] is value k of residue j
// for 0 <= j < rows and 0 elsewhere, readable from pivot - rows - lanes to
// pivot + lanes. left is column i0 - 1's scores; here receives column
// i0 + lanes - 1's (here[0] is 0). codes[k] is column i0 + k of the codes,
// written in rows 1 .. rows - 1.
struct StripJob {
  uint32_t dim;
  const float* a;  // residue-major
  uint32_t i0;
  const float* const* reversed;
  uint32_t pivot;
  uint32_t rows;
  float nu, gap;
  const float* left;
  float* here;
  uint8_t* const* codes;
};

// Local strips also give each column's first largest cell (score 0, row 0
// when no cell is above 0).
using LocalStripKernel = void (*)(const StripJob& job, float* bestScore, uint32_t* bestRow);
using GlobalStripKernel = void (*)(const StripJob& job);

struct ColumnKernelSet {
  const char* name;
  ColumnKernel localPenalties;  // nu * D
  ColumnKernel globalMatches;   // globalMatchPure(nu, D)
  uint32_t lanes;
  LocalStripKernel localStrip;
  GlobalStripKernel globalStrip;
};

ColumnKernelSet sse2ColumnKernels();
ColumnKernelSet avx2ColumnKernels();
