// Dealing database entries out to shards so that each holds about the same
// number of residues: every entry goes to the shard with the fewest residues
// so far, the lowest-numbered one among equals. Entries keep their order
// within a shard, so the result depends only on the input order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ShardBalance {
  std::vector<uint64_t> residues;  // per shard, so far
  std::vector<uint64_t> entries;   // per shard, so far
};

ShardBalance startShardBalance(size_t shards);

// The shard (0-based) of the next entry, which is counted in it.
size_t assignShard(ShardBalance& balance, uint32_t residues);

// Path of shard (0-based) of the database at dbPath: "DB.1" ... "DB.K".
std::string shardPathOf(const std::string& dbPath, size_t shard);
