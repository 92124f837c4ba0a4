/*
 * Sends searches to the daemon over short-lived connections and turns every failure into an
 * outcome with its reason. The three search functions differ only in the exchange they pass to
 * throughGate, which waits for a place in the shared gate, connects, runs the exchange, closes and
 * takes the times. The place is held until the reply is complete, so the gate bounds whole
 * exchanges, not just connects. askDaemonIdentity goes past the gate and is not held up by queued
 * searches.
 */
#include "daemon_search.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "batch_exchange.h"
#include "daemon_connection.h"
#include "extended_exchange.h"
#include "search_request.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Holds one place in the gate for its lifetime. Check taken after construction: when it is false
// the wait ran out, and the destructor gives nothing back.
struct GatePlace {
  DaemonGate& gate;
  bool taken = false;
  GatePlace(DaemonGate& g, Clock::time_point until) : gate(g) {
    std::unique_lock<std::mutex> lock(gate.mutex);
    // The condition is tested before waiting, so a free place is taken even when until has already
    // passed.
    taken = gate.freed.wait_until(lock, until, [&] { return gate.inUse < gate.active; });
    if (taken) ++gate.inUse;
  }
  ~GatePlace() {
    if (!taken) return;
    {
      std::lock_guard<std::mutex> lock(gate.mutex);
      --gate.inUse;
    }
    // One place was freed, so one waiter is enough to wake; the mutex is released first so that it
    // can go on at once.
    gate.freed.notify_one();
  }
};

// Whole seconds left before deadline, at least 1 and at most limit.
unsigned secondsLeft(Clock::time_point deadline, unsigned limit) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Rounds up, so 1500 ms left gives 2 s and 200 ms gives 1 s; a deadline already past is raised
  // to 1 by the next line.
  const long long seconds = (left + 999) / 1000;
  return static_cast<unsigned>(std::max<long long>(1, std::min<long long>(seconds, limit)));
}

// One exchange in the gate: exchange(fd, seconds, reply) on a fresh connection
// (which it may close and replace).
template <typename Exchange>
DaemonReply throughGate(DaemonGate& gate, const DaemonTarget& target, Clock::time_point deadline,
                        Exchange exchange) {
  DaemonReply reply;
  const Clock::time_point queued = Clock::now();
  // The wait in the queue ends at the request's deadline or after the target's time limit,
  // whichever is sooner.
  const Clock::time_point turnBy = std::min(deadline, queued + std::chrono::seconds(target.timeoutSeconds));
  GatePlace place(gate, turnBy);
  reply.waitMs = msSince(queued);
  if (!place.taken) {
    reply.outcome = SearchOutcome::Busy;
    reply.error = "the daemon is busy: no turn within " +
                  std::to_string(secondsLeft(turnBy, target.timeoutSeconds)) + " s";
    if (turnBy == deadline) reply.error = "the daemon is busy: no turn within the request's time budget";
    return reply;
  }
  // Computed after the wait, so queueing counts against the deadline: with 90 s at the start, 50 s
  // in the queue and a limit of 60 s, 40 s remain.
  const unsigned seconds = secondsLeft(deadline, target.timeoutSeconds);
  const Clock::time_point start = Clock::now();
  int fd = connectToDaemon(target.host, target.port, seconds, reply.error);
  if (fd < 0) {
    reply.outcome = SearchOutcome::Unreachable;
    return reply;
  }
  exchange(fd, seconds, reply);  // may replace fd by a connection of its own
  // fd is negative here when the exchange closed the first connection and could not open another.
  if (fd >= 0) close(fd);
  reply.roundTripMs = msSince(start);
  return reply;
}

// The kind of failure is read from the text: only an error that begins with "no answer" is a
// stall, so the wording of those messages must keep that start.
SearchOutcome failureOf(const std::string& error) {
  return error.find("no answer") == 0 ? SearchOutcome::NoAnswer : SearchOutcome::BadAnswer;
}

// Unused result slots carry kNoSequence, so a reply can hold fewer records than were asked for.
void keepRecords(const std::vector<qel::_query_result>& all, DaemonReply& reply) {
  for (const qel::_query_result& r : all)
    if (r.index != qel::kNoSequence) reply.records.push_back(r);
}

}  // namespace

DaemonReply searchDaemon(DaemonGate& gate, const DaemonTarget& target, uint32_t resultCount, int kernelParam,
                         const std::vector<_point>& points, Clock::time_point deadline) {
  return throughGate(gate, target, deadline, [&](int fd, unsigned seconds, DaemonReply& reply) {
    const std::string request = encodeSearchRequest(resultCount, kernelParam, points);
    // The size of a full response follows from resultCount alone, so a shorter one is recognised
    // below before anything is decoded.
    const size_t expected = searchResponseSize(resultCount);
    std::string response;
    if (!sendAll(fd, request, seconds, reply.error) || !receiveUpTo(fd, expected, seconds, response, reply.error)) {
      reply.outcome = failureOf(reply.error);
      return;
    }
    if (response.size() < expected) {
      reply.outcome = SearchOutcome::BadAnswer;
      reply.error = "short response: " + std::to_string(response.size()) + " of " + std::to_string(expected) +
                    " bytes (request refused by the daemon?)";
      return;
    }
    keepRecords(decodeSearchResponse(response), reply);
  });
}

DaemonReply checkedSearchDaemon(DaemonGate& gate, const DaemonTarget& target, const DbIdentity& expected,
                                uint32_t resultCount, int kernelParam, const std::vector<_point>& points,
                                Clock::time_point deadline) {
  return throughGate(gate, target, deadline, [&](int fd, unsigned seconds, DaemonReply& reply) {
    const ExtendedReply answer = exchangeExtended(
        fd, qel::kCheckedSearchKind, checkedSearchPayload(expected, resultCount, kernelParam, points), seconds);
    const CheckedReply checked = checkedReplyOf(answer, resultCount);
    reply.error = checked.error;
    // Set before the switch, so a Mismatch also tells the caller which database is served.
    reply.served = checked.served;
    switch (checked.outcome) {
      case CheckedOutcome::Done: keepRecords(checked.records, reply); return;
      case CheckedOutcome::Mismatch: reply.outcome = SearchOutcome::Mismatch; return;
      case CheckedOutcome::TooOld: reply.outcome = SearchOutcome::TooOld; return;
      case CheckedOutcome::Refused: reply.outcome = SearchOutcome::Refused; return;
      case CheckedOutcome::Failed: reply.outcome = failureOf(checked.error); return;
    }
  });
}

DaemonReply prefilteredSearchDaemon(DaemonGate& gate, const DaemonTarget& target, const DbIdentity* expected,
                                    uint32_t resultCount, int kernelParam, const std::vector<_point>& points,
                                    Clock::time_point deadline) {
  // Takes fd by reference, unlike the other exchanges: the replacement connection must reach
  // throughGate, which closes it.
  return throughGate(gate, target, deadline, [&](int& fd, unsigned seconds, DaemonReply& reply) {
    if (expected != nullptr) {
      const ExtendedReply answer = exchangeExtended(fd, qel::kIdentityKind, "", seconds);
      if (answer.outcome == ExtendedOutcome::TooOld) {
        reply.outcome = SearchOutcome::TooOld;
        return;
      }
      // An answer with the wrong status or size counts as Refused; without any answer, the error
      // text decides between NoAnswer and BadAnswer.
      if (answer.outcome != ExtendedOutcome::Answered || answer.status != qel::kExtendedOk ||
          answer.payload.size() != qel::kIdentityBytes) {
        reply.outcome = answer.outcome == ExtendedOutcome::Answered ? SearchOutcome::Refused : failureOf(answer.error);
        reply.error = answer.outcome == ExtendedOutcome::Answered ? refusalMessage(answer) : answer.error;
        return;
      }
      reply.served = dbIdentityOf(qel::identityAt(answer.payload, 0));
      if (reply.served != *expected) {
        reply.outcome = SearchOutcome::Mismatch;
        return;
      }
      // The search on a connection of its own: each carries one request.
      close(fd);
      fd = connectToDaemon(target.host, target.port, seconds, reply.error);
      if (fd < 0) {
        reply.outcome = SearchOutcome::Unreachable;
        return;
      }
    }
    BatchRequest request;
    request.resultCount = resultCount;
    request.kernelParam = kernelParam;
    request.prefilter = true;
    // A batch of one chain, so the front part below holds this query's hits. Only a pointer to
    // points is stored.
    request.chains = {&points};
    std::vector<qel::BatchHits> parts;
    if (!exchangeSearchBatch(fd, request, seconds, &parts, &reply.error)) {
      // A refusal is recognised by the word anywhere in the error, and is looked for before the
      // other failures.
      reply.outcome = reply.error.find("refused") != std::string::npos ? SearchOutcome::Refused : failureOf(reply.error);
      return;
    }
    reply.scored = parts.front().scored;
    keepRecords(parts.front().hits, reply);
  });
}

// The limit is cut to 5 s: a target of 60 s waits 5, one of 3 s waits 3. Unreachable also covers a
// daemon that answered with a refusal, with the reason in error; served is set only for Serves.
DaemonState askDaemonIdentity(const DaemonTarget& target, DbIdentity& served, std::string& error) {
  const unsigned seconds = std::min(target.timeoutSeconds, 5u);
  const int fd = connectToDaemon(target.host, target.port, seconds, error);
  if (fd < 0) return DaemonState::Unreachable;
  const ExtendedReply reply = exchangeExtended(fd, qel::kIdentityKind, "", seconds);
  close(fd);
  if (reply.outcome == ExtendedOutcome::TooOld) return DaemonState::TooOld;
  if (reply.outcome == ExtendedOutcome::Answered && reply.status == qel::kExtendedOk &&
      reply.payload.size() == qel::kIdentityBytes) {
    served = dbIdentityOf(qel::identityAt(reply.payload, 0));
    return DaemonState::Serves;
  }
  error = reply.outcome == ExtendedOutcome::Answered ? refusalMessage(reply) : reply.error;
  return DaemonState::Unreachable;
}
