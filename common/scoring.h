// Position distance, cell candidates and final scores shared by the
// full-matrix aligners of qelOvO and the one-row aligners of qelAvA.
// Every operation is single precision, rounded on its own, in this order.
#pragma once

#include <cmath>
#include <cstdint>

#include "fast_exp.h"

extern const float nuVals[4];   // 0.67, 0.41, 0.24, 0.15
extern const float gapVals[2];  // -0.53, -0.5

// Parameters by method and profile dimension (1 or 2).
inline float globalNu(uint32_t dim) { return nuVals[dim + 1]; }
inline float localNu(uint32_t dim) { return nuVals[dim - 1]; }
inline float localGap(uint32_t dim) { return gapVals[dim - 1]; }

// Distance of residue i of profile a and residue j of profile b, from the two
// residues and their predecessors; i, j >= 1. Profiles are residue-major.
// One dimension's term of pairDistance: ai, ap of a's residue and its
// predecessor, bj, bp of b's.
inline float pairDistanceTerm(float ai, float ap, float bj, float bp) {
  const float d1 = std::fabs(ai - bj);
  const float d2 = std::fabs(ap - bp);
  const float s = d1 + d2;
  const float da = ai - ap;
  const float db = bj - bp;
  const float d3 = std::fabs(da - db);
  const float t = 3.0f * d3;
  return t + s;
}

inline float pairDistance(uint32_t dim, const float* a, uint32_t i, const float* b, uint32_t j) {
  float acc = 0.0f;
  for (uint32_t k = 0; k < dim; ++k)
    acc = acc + pairDistanceTerm(a[dim * i + k], a[dim * (i - 1) + k], b[dim * j + k], b[dim * (j - 1) + k]);
  return acc;
}

// Global match value: fastExp(-(nu * D)) narrowed to single precision.
inline float globalMatch(float nu, float D) {
  const float y = -(nu * D);
  return static_cast<float>(fastExp(static_cast<double>(y)));
}

// The same without the static union (thread-safe, identical bits).
inline float globalMatchPure(float nu, float D) {
  const float y = -(nu * D);
  return static_cast<float>(fastExpPure(static_cast<double>(y)));
}

// Global diagonal candidate G = m + V(i-1, j-1).
inline float globalDiagonal(float vDiag, float nu, float D) { return globalMatch(nu, D) + vDiag; }

// Local diagonal candidate G = (1 + V(i-1, j-1)) - nu * D.
inline float localDiagonal(float vDiag, float nu, float D) {
  const float up = 1.0f + vDiag;
  const float pen = nu * D;
  return up - pen;
}

// Final global score: V(la-1, lb-1) / sqrt((float)(la-1) * (float)(lb-1)).
inline float globalFinalScore(float v, uint32_t lengthA, uint32_t lengthB) {
  const float fa = static_cast<float>(lengthA - 1);
  const float fb = static_cast<float>(lengthB - 1);
  const float prod = fa * fb;
  return v / std::sqrt(prod);
}
