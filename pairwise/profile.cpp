/*
 * Works out the profile one residue at a time in two passes over its partners. The first pass
 * stores each distance and adds up the weights per width; the second recomputes the weights from
 * the stored distances to get the centroid, whose distance from the residue is the value written.
 */
#include "profile.h"

#include <cmath>
#include <vector>

#include "fast_exp.h"

double profileWeight(float d, float sigma) {
  const float dd = d * d;
  const float ss = sigma * sigma;
  const float y = (-dd) / ss;
  // Same bits as fastExp; inlined, and no store to the shared union.
  return fastExpPure(static_cast<double>(y));
}

namespace {

// Subtracts the smaller index from the larger because unsigned 2 - 5 would wrap to a huge number
// instead of giving 3.
inline bool partners(uint32_t i, uint32_t j) { return (i > j ? i - j : j - i) > 1; }

}  // namespace

void computeProfilePlain(const _point* points, uint32_t n, uint32_t dim, const float* widths, float* values) {
  std::vector<float> distance(n);
  std::vector<float> sums(dim);
  for (uint32_t i = 0; i < n; ++i) {
    const _point pi = points[i];
    for (uint32_t k = 0; k < dim; ++k) sums[k] = 0.0f;
    for (uint32_t j = 0; j < n; ++j) {
      if (!partners(i, j)) continue;
      const float dx = pi.x - points[j].x;
      const float dy = pi.y - points[j].y;
      const float dz = pi.z - points[j].z;
      const float d = std::sqrt((dx * dx + dy * dy) + dz * dz);
      distance[j] = d;
      for (uint32_t k = 0; k < dim; ++k)
        sums[k] = static_cast<float>(static_cast<double>(sums[k]) + profileWeight(d, widths[k]));
    }
    for (uint32_t k = 0; k < dim; ++k) {
      const float s = sums[k];
      // Residues without partners, as in a chain of two, keep a sum of 0 and would divide by zero
      // below. The negated test catches NaN as well.
      if (!(s > 0.0f)) {
        values[i * dim + k] = 0.0f;
        continue;
      }
      float cx = 0.0f, cy = 0.0f, cz = 0.0f;
      for (uint32_t j = 0; j < n; ++j) {
        if (!partners(i, j)) continue;
        const double w = profileWeight(distance[j], widths[k]);
        cx = static_cast<float>(static_cast<double>(points[j].x) * w + static_cast<double>(cx));
        cy = static_cast<float>(static_cast<double>(points[j].y) * w + static_cast<double>(cy));
        cz = static_cast<float>(static_cast<double>(points[j].z) * w + static_cast<double>(cz));
      }
      const float ex = pi.x - cx / s;
      const float ey = pi.y - cy / s;
      const float ez = pi.z - cz / s;
      values[i * dim + k] = std::sqrt((ex * ex + ey * ey) + ez * ez);
    }
  }
}
