/*
 * Deals entries greedily by running totals: assignShard reads and updates the one ShardBalance its
 * caller keeps throughout.
 */
#include "shard_balance.h"

ShardBalance startShardBalance(size_t shards) {
  ShardBalance balance;
  balance.residues.assign(shards, 0);
  balance.entries.assign(shards, 0);
  return balance;
}

size_t assignShard(ShardBalance& balance, uint32_t residues) {
  size_t best = 0;
  // Needs at least one shard. Totals 5, 3, 3 choose index 1.
  for (size_t s = 1; s < balance.residues.size(); ++s)
    if (balance.residues[s] < balance.residues[best]) best = s;
  balance.residues[best] += residues;
  ++balance.entries[best];
  return best;
}

std::string shardPathOf(const std::string& dbPath, size_t shard) { return dbPath + "." + std::to_string(shard + 1); }
