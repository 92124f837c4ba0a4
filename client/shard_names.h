// The names file of a shard (qelMkDB --shards), read by names_file.h:
// NAME<TAB>RESIDUES<TAB>CHAIN<TAB>GLOBAL per entry, GLOBAL its index in the
// whole database, then the identity line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ShardNames {
  std::string path;
  std::vector<std::string> names;  // as written, escapes kept
  std::vector<uint32_t> global;    // per entry
};

// False with a reason when the file cannot be read or a line has no
// global index column.
bool readShardNames(const std::string& path, ShardNames& shard, std::string& error);

// False with a reason when two shards hold the same global index.
bool checkShardsDisjoint(const std::vector<ShardNames>& shards, std::string& error);
