// Searches forwarded to qelSrv, a bounded number at a time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "chain.h"
#include "db_identity.h"
#include "search_wire.h"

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
  Mismatch,     // checked search: the daemon serves another database (served)
  TooOld,       // checked search: the daemon does not take it
  Refused,      // checked search: refused, error says why
};

struct DaemonReply {
  SearchOutcome outcome = SearchOutcome::Done;
  std::string error;
  std::vector<qel::_query_result> records;  // empty slots dropped
  DbIdentity served;                        // checked search: the identity the daemon serves
  double roundTripMs = 0;                   // connect to last byte
  double waitMs = 0;                        // in the gate's queue
  uint32_t scored = 0;                      // prefiltered: the candidates the daemon scored
};

// One request for resultCount records; waits for a place in the gate first
// (at most the target's time limit, and no later than deadline).
DaemonReply searchDaemon(DaemonGate& gate, const DaemonTarget& target, uint32_t resultCount, int kernelParam,
                         const std::vector<_point>& points, std::chrono::steady_clock::time_point deadline);

// The same as a checked search (extended_exchange.h): answered only by a
// daemon that serves the database of identity expected.
DaemonReply checkedSearchDaemon(DaemonGate& gate, const DaemonTarget& target, const DbIdentity& expected,
                                uint32_t resultCount, int kernelParam, const std::vector<_point>& points,
                                std::chrono::steady_clock::time_point deadline);

// The same through the daemon's prefilter index (a search batch of one
// query). With expected, the daemon is first asked which database it
// serves (kind 1): another one gives Mismatch (a batch carries no
// identity, so the check comes just before it).
DaemonReply prefilteredSearchDaemon(DaemonGate& gate, const DaemonTarget& target, const DbIdentity* expected,
                                    uint32_t resultCount, int kernelParam, const std::vector<_point>& points,
                                    std::chrono::steady_clock::time_point deadline);

enum class DaemonState { Serves, TooOld, Unreachable };

// What the daemon says it serves (identity, when it says), on one
// connection that also tells whether it can be reached.
DaemonState askDaemonIdentity(const DaemonTarget& target, DbIdentity& served, std::string& error);
