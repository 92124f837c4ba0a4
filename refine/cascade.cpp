/*
 * Supplies the cheap settings of a first refinement pass and ranks its scores by partially sorting
 * positions, so the scores themselves stay in place.
 */
#include "cascade.h"

#include <algorithm>

RefineOptions quickRefineOptions() {
  RefineOptions o;
  o.fragmentStarts = false;
  return o;
}

std::vector<uint32_t> bestQuickHits(const double* scores, const uint32_t* targets, uint32_t n, uint32_t count) {
  std::vector<uint32_t> order(n);
  for (uint32_t k = 0; k < n; ++k) order[k] = k;
  const uint32_t keep = count == 0 ? n : std::min(count, n);
  auto better = [&](uint32_t x, uint32_t y) {
    const double sx = scores[x], sy = scores[y];
    // Only NaN differs from itself; comparing it directly would break the strict ordering
    // std::partial_sort needs.
    const bool nx = sx != sx, ny = sy != sy;
    if (nx != ny) return ny;
    if (!nx && sx != sy) return sx > sy;
    return targets[x] < targets[y];
  };
  std::partial_sort(order.begin(), order.begin() + keep, order.end(), better);
  order.resize(keep);
  return order;
}
