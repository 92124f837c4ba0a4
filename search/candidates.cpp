#include "candidates.h"

#include <algorithm>

namespace {

// Every target but exclude, best first by one row's score.
std::vector<uint32_t> byScore(const float* row, uint32_t count, uint32_t exclude, uint32_t keep) {
  std::vector<uint32_t> order;
  order.reserve(count);
  for (uint32_t t = 0; t < count; ++t)
    if (t != exclude) order.push_back(t);
  auto better = [row](uint32_t x, uint32_t y) { return row[x] > row[y] || (row[x] == row[y] && x < y); };
  keep = std::min<uint32_t>(keep, static_cast<uint32_t>(order.size()));
  std::partial_sort(order.begin(), order.begin() + keep, order.end(), better);
  order.resize(keep);
  return order;
}

}  // namespace

std::vector<uint32_t> selectCandidates(const std::vector<const float*>& rows, uint32_t count, uint32_t exclude,
                                       uint32_t k) {
  if (rows.size() < 2) return rows.empty() ? std::vector<uint32_t>() : byScore(rows[0], count, exclude, k);
  const std::vector<uint32_t> a = byScore(rows[0], count, exclude, count), b = byScore(rows[1], count, exclude, count);
  std::vector<uint32_t> ra(count), rb(count);
  for (uint32_t r = 0; r < a.size(); ++r) ra[a[r]] = r;
  for (uint32_t r = 0; r < b.size(); ++r) rb[b[r]] = r;
  std::vector<uint32_t> order = a;
  auto better = [&](uint32_t x, uint32_t y) {
    const uint32_t bx = std::min(ra[x], rb[x]), by = std::min(ra[y], rb[y]);
    if (bx != by) return bx < by;
    const uint32_t wx = std::max(ra[x], rb[x]), wy = std::max(ra[y], rb[y]);
    if (wx != wy) return wx < wy;
    return x < y;
  };
  const uint32_t keep = std::min<uint32_t>(k, static_cast<uint32_t>(order.size()));
  std::partial_sort(order.begin(), order.begin() + keep, order.end(), better);
  order.resize(keep);
  return order;
}
