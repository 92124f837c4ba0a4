#include "shard_names.h"

#include <fstream>
#include <unordered_map>

#include "db_identity.h"
#include "parse_number.h"

bool readShardNames(const std::string& path, ShardNames& shard, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot open the names file";
    return false;
  }
  shard = ShardNames();
  shard.path = path;
  std::string line;
  DbIdentity identity;
  while (std::getline(in, line)) {
    if (parseIdentityLine(line, identity)) continue;
    // Names and chains escape their tabs: a line has exactly three.
    const size_t first = line.find('\t');
    const size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
    const size_t third = second == std::string::npos ? second : line.find('\t', second + 1);
    uint64_t global = 0;
    if (third == std::string::npos || line.find('\t', third + 1) != std::string::npos ||
        !parseUnsigned(line.c_str() + third + 1, 0, UINT32_MAX - 1, global)) {
      error = path + ": line " + std::to_string(shard.names.size() + 1) +
              " is not NAME<TAB>RESIDUES<TAB>CHAIN<TAB>GLOBAL (not a shard's names file?)";
      return false;
    }
    shard.names.push_back(line.substr(0, first));
    shard.global.push_back(static_cast<uint32_t>(global));
  }
  if (in.bad()) {
    error = path + ": read error";
    return false;
  }
  return true;
}

bool checkShardsDisjoint(const std::vector<ShardNames>& shards, std::string& error) {
  std::unordered_map<uint32_t, size_t> owner;
  for (size_t s = 0; s < shards.size(); ++s) {
    for (const uint32_t global : shards[s].global) {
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
