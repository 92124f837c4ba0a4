// Profile kernels that compute several residues at once, one residue per
// SIMD lane. Every lane does the operations of the plain computeProfile or
// laplaceSeq for its residue in the same order, partners in increasing j, so
// each value is bit-identical to the plain one.
#pragma once

#include <cstdint>

#include "chain.h"

constexpr unsigned kMaxProfileLanes = 16;

// computeProfile of one chain; dim 1 or 2.
struct ProfileTask {
  const _point* points;
  uint32_t n;
  uint32_t dim;
  float widths[2];
  const double* wide;  // n x 3 coordinates widened to double
  float* values;       // n x dim, residue-major
};

// laplaceSeq of one chain.
struct LaplaceTask {
  const float* coordinates;  // n x 3
  uint32_t n;
  float* output;  // n x 2
};

// Each call writes the values of residues first ... first + residues - 1
// that are below n (profileResidues for ProfileBlock, lanes for LaplaceBlock).
using ProfileBlock = void (*)(const ProfileTask& task, uint32_t first);
using LaplaceBlock = void (*)(const LaplaceTask& task, uint32_t first);
// The values of every residue of the chain, on the calling thread.
using ProfileChain = void (*)(const ProfileTask& task);

// The kernels of one instruction set.
struct ProfileKernelSet {
  const char* name;
  unsigned lanes;            // residues per vector
  unsigned profileResidues;  // residues per profile call
  ProfileBlock profile[2];  // index dim - 1
  // Each pair's distance and weights computed once (index dim - 1); finite
  // coordinates only. nullptr where the set has none.
  ProfileChain profileChain[2];
  LaplaceBlock laplace;
  // The laplace kernel's vector approximation of exp(y) for n arguments,
  // without the exact fallback (for the bracket check tool and tests).
  void (*expApprox)(const float* y, double* out, uint32_t n);
};

ProfileKernelSet sse2ProfileKernels();
ProfileKernelSet avx2ProfileKernels();
ProfileKernelSet avx512ProfileKernels();

// The plain laplaceSeq's weight for argument y: the library exp, 0 below
// -750. Out of line, so every instruction set calls the one library exp.
double laplaceWeightExact(float y);
