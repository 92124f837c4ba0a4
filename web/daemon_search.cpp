#include "daemon_search.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "batch_search.h"
#include "daemon_connection.h"
#include "search_request.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct GatePlace {
  DaemonGate& gate;
  bool taken = false;
  GatePlace(DaemonGate& g, unsigned seconds) : gate(g) {
    std::unique_lock<std::mutex> lock(gate.mutex);
    taken = gate.freed.wait_for(lock, std::chrono::seconds(seconds), [&] { return gate.inUse < gate.active; });
    if (taken) ++gate.inUse;
  }
  ~GatePlace() {
    if (!taken) return;
    {
      std::lock_guard<std::mutex> lock(gate.mutex);
      --gate.inUse;
    }
    gate.freed.notify_one();
  }
};

}  // namespace

DaemonReply searchDaemon(DaemonGate& gate, const DaemonTarget& target, uint32_t resultCount, int kernelParam,
                         const std::vector<_point>& points, bool prefiltered) {
  DaemonReply reply;
  const Clock::time_point queued = Clock::now();
  GatePlace place(gate, target.timeoutSeconds);
  reply.waitMs = msSince(queued);
  if (!place.taken) {
    reply.outcome = SearchOutcome::Busy;
    reply.error = "the daemon is busy: no turn within " + std::to_string(target.timeoutSeconds) + " s";
    return reply;
  }
  const Clock::time_point start = Clock::now();
  const int fd = connectToDaemon(target.host, target.port, target.timeoutSeconds, reply.error);
  if (fd < 0) {
    reply.outcome = SearchOutcome::Unreachable;
    return reply;
  }
  if (prefiltered) {
    QueryOptions batch;
    batch.resultCount = resultCount;
    batch.kernelParam = kernelParam;
    batch.prefilter = true;
    std::string response;
    const bool exchanged =
        sendAll(fd, encodeBatchRequest(batch, {&points}), target.timeoutSeconds, reply.error) &&
        receiveExtendedAnswer(fd, batchAnswerSize(1, resultCount), target.timeoutSeconds, &response, &reply.error);
    close(fd);
    reply.roundTripMs = msSince(start);
    std::vector<BatchHits> parts;
    if (!exchanged || !decodeBatchAnswer(response, 1, resultCount, &parts, &reply.error)) {
      reply.outcome = reply.error.find("no answer") == 0 ? SearchOutcome::NoAnswer : SearchOutcome::BadAnswer;
      return reply;
    }
    reply.scored = parts.front().scored;
    for (const qel::_query_result& r : parts.front().hits)
      if (r.index != qel::kNoSequence) reply.records.push_back(r);
    return reply;
  }
  const std::string request = encodeSearchRequest(resultCount, kernelParam, points);
  const size_t expected = searchResponseSize(resultCount);
  std::string response;
  const bool exchanged = sendAll(fd, request, target.timeoutSeconds, reply.error) &&
                         receiveUpTo(fd, expected, target.timeoutSeconds, response, reply.error);
  close(fd);
  reply.roundTripMs = msSince(start);
  if (!exchanged) {
    reply.outcome = reply.error.find("no answer") == 0 ? SearchOutcome::NoAnswer : SearchOutcome::BadAnswer;
    return reply;
  }
  if (response.size() < expected) {
    reply.outcome = SearchOutcome::BadAnswer;
    reply.error = "short response: " + std::to_string(response.size()) + " of " + std::to_string(expected) +
                  " bytes (request refused by the daemon?)";
    return reply;
  }
  for (const qel::_query_result& r : decodeSearchResponse(response))
    if (r.index != qel::kNoSequence) reply.records.push_back(r);
  return reply;
}

bool daemonReachable(const DaemonTarget& target, std::string& error) {
  const int fd = connectToDaemon(target.host, target.port, std::min(target.timeoutSeconds, 5u), error);
  if (fd < 0) return false;
  close(fd);
  return true;
}
