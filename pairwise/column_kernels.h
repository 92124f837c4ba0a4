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

struct ColumnKernelSet {
  const char* name;
  ColumnKernel localPenalties;  // nu * D
  ColumnKernel globalMatches;   // globalMatchPure(nu, D)
};

ColumnKernelSet sse2ColumnKernels();
ColumnKernelSet avx2ColumnKernels();
