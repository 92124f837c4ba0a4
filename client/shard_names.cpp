/*
 * Loads the names files of shards and makes sure they can be merged, keeping names and global
 * parallel so that one shard index finds both.
 */
#include "shard_names.h"

#include <unordered_map>

#include "names_file.h"

bool readShardNames(const std::string& path, ShardNames& shard, std::string& error) {
  NamesFile file;
  NamesReading reading;
  reading.keepWritten = reading.shard = true;
  if (!readNamesFile(path, &file, &error, reading)) return false;
  // Reached only after a successful read, so a failure leaves the caller's shard untouched.
  shard = ShardNames();
  shard.path = path;
  shard.names = std::move(file.written);
  shard.global.reserve(file.entries.size());
  for (const NamesEntry& entry : file.entries) shard.global.push_back(entry.global);
  return true;
}

bool checkShardsDisjoint(const std::vector<ShardNames>& shards, std::string& error) {
  std::unordered_map<uint32_t, size_t> owner;
  for (size_t s = 0; s < shards.size(); ++s) {
    for (const uint32_t global : shards[s].global) {
      // emplace keeps the first owner: on a repeated index, second is false and first points to
      // the earlier shard.
      const auto placed = owner.emplace(global, s);
      if (!placed.second) {
        error = shards[placed.first->second].path + " and " + shards[s].path + " both hold entry " +
                std::to_string(global) + ": not shards of one database";
        return false;
      }
    }
  }
  return true;
}
