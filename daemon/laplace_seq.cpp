/*
 * Computes two values per residue, one for each Gaussian width: the distance from the residue to
 * the weighted centre of its partners. For each residue a first pass stores distances and sums the
 * weights, and a second pass sums the weighted coordinates.
 */
#include "laplace_seq.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>

namespace {

constexpr float kSigma1 = 5.0f;
constexpr float kSigma2 = 14.5f;

// The exponent has no factor 2 in the divisor, so at d = sigma the weight is exp(-1), about 0.37.
inline float gaussArg(float d, float sigma) {
  const float dd = d * d;
  const float ss = sigma * sigma;
  return (-dd) / ss;
}

// Leaves out the residue itself and its direct neighbours: for i = 5, j = 4, 5 and 6. The larger
// index comes first because the unsigned difference would wrap.
inline bool partners(size_t i, size_t j) { return (i > j ? i - j : j - i) > 1; }

}  // namespace

bool laplaceSeq(const float* coordinates, uint32_t n, float* output) {
  if (n == 0) return true;
  // One scratch serves every residue: each residue's pass rewrites all n entries.
  float* distance = static_cast<float*>(std::malloc(sizeof(float) * n));
  if (!distance) return false;
  for (size_t i = 0; i < n; ++i) {
    const float xi = coordinates[3 * i], yi = coordinates[3 * i + 1], zi = coordinates[3 * i + 2];
    float w1 = 0.0f, w2 = 0.0f;
    for (size_t j = 0; j < n; ++j) {
      const float dx = xi - coordinates[3 * j];
      const float dy = yi - coordinates[3 * j + 1];
      const float dz = zi - coordinates[3 * j + 2];
      // The grouping and the casts fix where each step rounds; changing them can alter the last
      // bits of the output.
      const float s = (dx * dx + dy * dy) + dz * dz;
      const float d = static_cast<float>(std::sqrt(static_cast<double>(s)));
      distance[j] = d;
      if (!partners(i, j)) continue;
      w1 = static_cast<float>(static_cast<double>(w1) + std::exp(static_cast<double>(gaussArg(d, kSigma1))));
      w2 = static_cast<float>(static_cast<double>(w2) + std::exp(static_cast<double>(gaussArg(d, kSigma2))));
    }
    float cx1 = 0.0f, cy1 = 0.0f, cz1 = 0.0f, cx2 = 0.0f, cy2 = 0.0f, cz2 = 0.0f;
    for (size_t j = 0; j < n; ++j) {
      if (!partners(i, j)) continue;
      const float e1 = static_cast<float>(std::exp(static_cast<double>(gaussArg(distance[j], kSigma1))));
      const float e2 = static_cast<float>(std::exp(static_cast<double>(gaussArg(distance[j], kSigma2))));
      const float xj = coordinates[3 * j], yj = coordinates[3 * j + 1], zj = coordinates[3 * j + 2];
      cx1 = xj * e1 + cx1;
      cx2 = xj * e2 + cx2;
      cy1 = yj * e1 + cy1;
      cy2 = yj * e2 + cy2;
      cz1 = zj * e1 + cz1;
      cz2 = zj * e2 + cz2;
    }
    const float sums[2] = {w1, w2};
    const float cx[2] = {cx1, cx2}, cy[2] = {cy1, cy2}, cz[2] = {cz1, cz2};
    for (int m = 0; m < 2; ++m) {
      float value = 0.0f;
      // Without partners, as in a chain of one or two residues, the sum is zero and the value
      // stays 0 instead of dividing by zero.
      if (sums[m] > 0.0f) {
        // The quotient is the weighted centre. A residue at the origin with one partner at (3,4,0)
        // gets 5, whatever that partner's nonzero weight.
        const float ex = xi - cx[m] / sums[m];
        const float ey = yi - cy[m] / sums[m];
        const float ez = zi - cz[m] / sums[m];
        value = static_cast<float>(std::sqrt(static_cast<double>((ex * ex + ey * ey) + ez * ez)));
      }
      // The two widths are interleaved: residue 3 fills entries 6 and 7.
      output[2 * i + m] = value;
    }
  }
  std::free(distance);
  return true;
}
