#include "laplace_seq.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>

namespace {

constexpr float kSigma1 = 5.0f;
constexpr float kSigma2 = 14.5f;

// Below this argument exp is 0 in double precision (it underflows near
// -745.13); the library's slow path for such arguments is skipped.
constexpr float kExpIsZeroBelow = -750.0f;

// exp((-(d*d)) / (sigma*sigma)), the argument rounded to single step by step.
inline double gaussWeight(float d, float sigma) {
  const float dd = d * d;
  const float ss = sigma * sigma;
  const float y = (-dd) / ss;
  return y < kExpIsZeroBelow ? 0.0 : std::exp(static_cast<double>(y));
}

inline bool partners(size_t i, size_t j) { return (i > j ? i - j : j - i) > 1; }

}  // namespace

bool laplaceSeqPlain(const float* coordinates, uint32_t n, float* output) {
  if (n == 0) return true;
  // One scratch serves every residue: the two weights of each partner j,
  // kept from the sums for the centroid (exp of the same argument twice
  // would give the same double, so this only halves the exp calls).
  double* weights = static_cast<double*>(std::malloc(sizeof(double) * 2 * static_cast<size_t>(n)));
  if (!weights) return false;
  for (size_t i = 0; i < n; ++i) {
    const float xi = coordinates[3 * i], yi = coordinates[3 * i + 1], zi = coordinates[3 * i + 2];
    float w1 = 0.0f, w2 = 0.0f;
    for (size_t j = 0; j < n; ++j) {
      if (!partners(i, j)) continue;
      const float dx = xi - coordinates[3 * j];
      const float dy = yi - coordinates[3 * j + 1];
      const float dz = zi - coordinates[3 * j + 2];
      const float s = (dx * dx + dy * dy) + dz * dz;
      const float d = static_cast<float>(std::sqrt(static_cast<double>(s)));
      weights[2 * j] = gaussWeight(d, kSigma1);
      weights[2 * j + 1] = gaussWeight(d, kSigma2);
      w1 = static_cast<float>(static_cast<double>(w1) + weights[2 * j]);
      w2 = static_cast<float>(static_cast<double>(w2) + weights[2 * j + 1]);
    }
    float cx1 = 0.0f, cy1 = 0.0f, cz1 = 0.0f, cx2 = 0.0f, cy2 = 0.0f, cz2 = 0.0f;
    for (size_t j = 0; j < n; ++j) {
      if (!partners(i, j)) continue;
      const float e1 = static_cast<float>(weights[2 * j]);
      const float e2 = static_cast<float>(weights[2 * j + 1]);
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
      if (sums[m] > 0.0f) {
        const float ex = xi - cx[m] / sums[m];
        const float ey = yi - cy[m] / sums[m];
        const float ez = zi - cz[m] / sums[m];
        value = static_cast<float>(std::sqrt(static_cast<double>((ex * ex + ey * ey) + ez * ez)));
      }
      output[2 * i + m] = value;
    }
  }
  std::free(weights);
  return true;
}
