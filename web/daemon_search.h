// Searches forwarded to qelSrv, a bounded number at a time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "chain.h"
#include "qel.h"

// Lets at most `active` searches talk to the daemon at once; the others wait.
struct DaemonGate {
  std::mutex mutex;
  std::condition_variable freed;
  unsigned active = 1;
  unsigned inUse = 0;
};

struct DaemonTarget {
  std::string host;
  std::string port;
  unsigned timeoutSeconds = 60;
};

enum class SearchOutcome {
  Done,
  Unreachable,  // no connection
  NoAnswer,     // the daemon stalled past the time limit
  BadAnswer,    // short response
  Busy,         // no place in the gate within the time limit
};

struct DaemonReply {
  SearchOutcome outcome = SearchOutcome::Done;
  std::string error;
  std::vector<qel::_query_result> records;  // empty slots dropped
  double roundTripMs = 0;                   // connect to last byte
  double waitMs = 0;                        // in the gate's queue
  uint32_t scored = 0;                      // prefiltered: candidates the daemon scored
};

// One request for resultCount records; waits for a place in the gate first
// (at most the target's time limit). prefiltered: through the daemon's
// prefilter index (a search batch of one query).
DaemonReply searchDaemon(DaemonGate& gate, const DaemonTarget& target, uint32_t resultCount, int kernelParam,
                         const std::vector<_point>& points, bool prefiltered = false);

// Whether a connection to the daemon can be made (closed at once).
bool daemonReachable(const DaemonTarget& target, std::string& error);
