/*
 * Pools the hits of all shards and sorts only as many leading places as are kept; a count above
 * the total returns everything.
 */
#include "merge_hits.h"

#include <algorithm>
#include <cmath>

bool rankedBefore(const ShardHit& a, const ShardHit& b) {
  // NaN compares false with everything, which would break the strict ordering partial_sort
  // requires.
  const bool aNan = std::isnan(a.score), bNan = std::isnan(b.score);
  if (aNan != bNan) return bNan;
  if (!aNan && a.score != b.score) return a.score > b.score;
  return a.global < b.global;
}

std::vector<ShardHit> mergeShardHits(const std::vector<std::vector<ShardHit>>& perShard, size_t count) {
  std::vector<ShardHit> all;
  for (const auto& hits : perShard) all.insert(all.end(), hits.begin(), hits.end());
  const size_t kept = std::min(count, all.size());
  std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(kept), all.end(), rankedBefore);
  all.resize(kept);
  return all;
}
