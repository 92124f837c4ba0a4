// The column values of the full-matrix aligners (column_kernels.h) on the
// kernels this CPU runs, checked against the plain code before first use.
#pragma once

#include <functional>
#include <ostream>
#include <vector>

#include "column_kernels.h"
#include "simd_choice.h"

// The plain code, the reference of the kernels.
void localPenaltiesPlain(const ColumnJob& job, float* out);
void globalMatchesPlain(const ColumnJob& job, float* out);

// Profile b split into padded planes (column_kernels.h), plane k value k of
// every residue.
struct ProfilePlanes {
  std::vector<float> values;
  std::vector<const float*> planes;
  ProfilePlanes(uint32_t dim, const float* b, uint32_t rows);
};

// Profile b in reversed planes (StripJob).
struct ReversedPlanes {
  uint32_t pivot;
  std::vector<float> values;
  std::vector<const float*> planes;
  ReversedPlanes(uint32_t dim, const float* b, uint32_t rows);
};

// The strips column by column with the scalar operations, for lanes columns:
// the reference of the strip kernels.
void localStripPlain(const StripJob& job, uint32_t lanes, float* bestScore, uint32_t* bestRow);
void globalStripPlain(const StripJob& job, uint32_t lanes);

// The kernels of one instruction set, or nullptr when this CPU does not run it.
const ColumnKernelSet* columnKernelsFor(SimdLevel level);

// Test hook: changes a set's results before the self-check compares them.
using ColumnCheckFault = std::function<void(SimdLevel level, float* values, size_t count)>;

// True when the set gives the plain code's bits on the built-in profiles
// (column values, and strips: codes, scores and best cells).
bool columnKernelsPassCheck(const ColumnKernelSet& set, SimdLevel level, const ColumnCheckFault& fault = {});

// The verified choice for a request; nullptr for the plain code.
const ColumnKernelSet* pickColumnKernels(const SimdRequest& request, std::ostream& warnings,
                                         const ColumnCheckFault& fault = {});

// The choice for QEL_SIMD, made on first use (warnings on stderr).
const ColumnKernelSet* columnKernels();

// The column values on the chosen kernels, or the plain code.
void localPenalties(const ColumnJob& job, float* out);
void globalMatches(const ColumnJob& job, float* out);
