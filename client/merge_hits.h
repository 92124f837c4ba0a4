// One ranking from the rankings of several shards of a database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ShardHit {
  uint32_t global = 0;  // index in the whole database
  float score = 0.0f;
  size_t shard = 0;     // which shard answered it
  uint32_t local = 0;   // index in that shard
};

// Best first: the higher score; among equal scores the lower global index;
// not-a-number scores after every other, by global index too.
bool rankedBefore(const ShardHit& a, const ShardHit& b);

// The count best hits of all shards together, in rankedBefore order.
std::vector<ShardHit> mergeShardHits(const std::vector<std::vector<ShardHit>>& perShard, size_t count);
