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
  bool mismatch = false;  // the daemon serves another database than its names file records
  std::string error;      // why not
  std::vector<qel::_query_result> hits;
};

struct ShardSearch {
  std::vector<ShardTarget> shards;
  uint32_t resultCount = 10;
  int kernelParam = 0;
  unsigned timeoutSeconds = 60;
  bool prefilter = false;  // each shard searched through its prefilter index (a search batch of one)
};


// Exit statuses beyond qelQuery's own: some shards answered, not all.
constexpr int kShardsPartial = 4;

// Reads and checks the shards' names files, asks every shard (a checked
// search when its names record the database's identity, so a daemon serving
// another database says so) and prints the merged hits to out as "rank TAB
// global TAB name TAB score", one line per shard that did not answer and a
// summary of those that did to err. Returns 0 when all answered, 2 for an
// unusable names file or one whose daemon serves another database (nothing
// printed), 3 when none answered, kShardsPartial otherwise.
int runShardSearch(const ShardSearch& search, const std::vector<_point>& chain, std::ostream& out,
                   std::ostream& err);
