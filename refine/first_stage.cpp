/*
 * Ranks the targets of one query by adding up z-scores, which put profile scores and composition
 * differences on one scale. chooseCandidates fills the values array once per criterion and passes
 * it through addZ, which accumulates into the shared sum; a partial sort then picks the best sums.
 */
#include "first_stage.h"

#include <algorithm>
#include <cmath>

SecondaryComposition secondaryComposition(const std::string& ss) {
  SecondaryComposition c;
  // Leaves both shares at zero and avoids dividing by a zero length.
  if (ss.empty()) return c;
  uint32_t h = 0, e = 0;
  for (char x : ss) {
    h += x == 'H';
    e += x == 'E';
  }
  c.helix = static_cast<float>(h) / static_cast<float>(ss.size());
  c.strand = static_cast<float>(e) / static_cast<float>(ss.size());
  return c;
}

namespace {

// z-scores of values over the targets other than self, added to sum; NaN
// values get the lowest z of the row, a row without spread adds nothing.
void addZ(const std::vector<double>& values, int64_t self, std::vector<double>& sum) {
  const size_t n = values.size();
  double total = 0.0, low = INFINITY;
  size_t count = 0;
  for (size_t t = 0; t < n; ++t)
    if (static_cast<int64_t>(t) != self && !std::isnan(values[t])) {
      total += values[t];
      low = std::min(low, values[t]);
      ++count;
    }
  if (count == 0) return;
  const double mean = total / static_cast<double>(count);
  double square = 0.0;
  for (size_t t = 0; t < n; ++t)
    if (static_cast<int64_t>(t) != self && !std::isnan(values[t])) square += (values[t] - mean) * (values[t] - mean);
  const double sd = std::sqrt(square / static_cast<double>(count));
  // Infinite inputs end here too, since their spread comes out NaN; this keeps NaN out of the sums
  // that are sorted later.
  if (!(sd > 0.0) || !std::isfinite(sd)) return;
  // Values 1, 2 and 3 have mean 2 and sd 0.816, so they add -1.22, 0 and 1.22. The self entry gets
  // a value as well, but it is not ranked.
  for (size_t t = 0; t < n; ++t) sum[t] += ((std::isnan(values[t]) ? low : values[t]) - mean) / sd;
}

}  // namespace

std::vector<uint32_t> chooseCandidates(const CandidateRow& row, uint32_t count) {
  const uint32_t n = row.targets;
  std::vector<double> sum(n, 0.0), values(n);
  for (uint32_t t = 0; t < n; ++t) values[t] = row.first[t];
  addZ(values, row.self, sum);
  if (row.second) {
    for (uint32_t t = 0; t < n; ++t) values[t] = row.second[t];
    addZ(values, row.self, sum);
  }
  if (row.compositions) {
    // Negated so that a closer composition scores higher: helix 0.6 and strand 0.1 against 0.4 and
    // 0.2 give -0.3.
    for (uint32_t t = 0; t < n; ++t)
      values[t] = -(std::fabs(static_cast<double>(row.query.helix) - row.compositions[t].helix) +
                    std::fabs(static_cast<double>(row.query.strand) - row.compositions[t].strand));
    addZ(values, row.self, sum);
  }
  std::vector<uint32_t> order;
  order.reserve(n);
  for (uint32_t t = 0; t < n; ++t)
    if (static_cast<int64_t>(t) != row.self) order.push_back(t);
  const uint32_t keep = std::min<uint32_t>(count, static_cast<uint32_t>(order.size()));
  std::partial_sort(order.begin(), order.begin() + keep, order.end(),
                    [&](uint32_t x, uint32_t y) { return sum[x] > sum[y] || (sum[x] == sum[y] && x < y); });
  order.resize(keep);
  return order;
}
