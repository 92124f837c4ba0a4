// One query sent to the daemons of all shards of a database at once, their
// hits merged into one ranking with the entries' global indices and names.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "chain.h"
#include "search_wire.h"

struct ShardTarget {
  std::string host;
  std::string port;
  std::string namesPath;
  std::string text;  // as given, for messages
};

// "HOST:PORT,NAMES" ("[IPv6]:PORT,NAMES" too); false with a reason.
bool parseShardTarget(const std::string& text, ShardTarget& target, std::string& error);

// What one shard's daemon answered.
struct ShardAnswer {
  bool answered = false;
  std::string error;  // why not
  std::vector<qel::_query_result> hits;
};

// Sends request to every shard side by side, each with its own time limit
// per wait, and collects the whole responses of responseSize bytes.
std::vector<ShardAnswer> askShards(const std::vector<ShardTarget>& shards, const std::string& request,
                                   size_t responseSize, unsigned timeoutSeconds);

struct ShardSearch {
  std::vector<ShardTarget> shards;
  uint32_t resultCount = 10;
  int kernelParam = 0;
  unsigned timeoutSeconds = 60;
  bool prefilter = false;  // each shard searched through its prefilter index (a search batch of one)
};

// Asks every shard side by side for the chain through its prefilter index.
std::vector<ShardAnswer> askShardsPrefiltered(const std::vector<ShardTarget>& shards, const ShardSearch& search,
                                              const std::vector<_point>& chain);

// Exit statuses beyond qelQuery's own: some shards answered, not all.
constexpr int kShardsPartial = 4;

// Reads and checks the shards' names files, asks every shard and prints the
// merged hits to out as "rank TAB global TAB name TAB score", one line per
// shard that did not answer and a summary of those that did to err.
// Returns 0 when all answered, 2 for an unusable names file, 3 when none
// answered, kShardsPartial otherwise.
int runShardSearch(const ShardSearch& search, const std::vector<_point>& chain, std::ostream& out,
                   std::ostream& err);
