/*
 * Serves one request from start to end: reads it, turns the coordinates into a profile, searches
 * the database and writes the result records as raw bytes. serveQuery frees the coordinates,
 * profile and response itself on each path after a successful read.
 */
#include "handle_query.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <cstdlib>

#include "daemon_state.h"
#include "laplace_seq.h"
#include "log_message.h"
#include "signals.h"
#include "socket_io.h"

namespace {

// A client that stops reading its response cannot hold the service either.
void limitSendWait(int fd, int limitMs) {
  if (limitMs < 0) return;
  // Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 us.
  timeval limit = {limitMs / 1000, (limitMs % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

}  // namespace

void handleQuery(int newsockfd) { serveQuery(newsockfd, &database, ReceivePolicy{kPeerSilenceLimitMs, wakeFd()}); }

void serveQuery(int newsockfd, qel::_sequences_descs* db, const ReceivePolicy& policy) {
  RequestHeader header = {};
  float* coordinates = nullptr;
  if (!readRequest(newsockfd, policy, &header, &coordinates)) return;

  // Two floats per residue, the layout laplaceSeq fills.
  float* profile = static_cast<float*>(std::malloc(static_cast<size_t>(header.queryLength) * 2 * sizeof(float)));
  const bool profiled = profile != nullptr && laplaceSeq(coordinates, header.queryLength, profile);
  std::free(coordinates);
  // The response has at least one record's room so that N = 0 needs no special case.
  const size_t responseCount = header.resultCount > 0 ? header.resultCount : 1;
  // Stays null when profiling failed, so the single test below covers both allocations and the
  // profile; free accepts a null profile.
  qel::_query_result* response =
      profiled ? static_cast<qel::_query_result*>(std::malloc(responseCount * sizeof(qel::_query_result))) : nullptr;
  if (response == nullptr) {
    log_message(kDaemonLog, "Request dropped: out of memory");
    std::free(profile);
    return;
  }

  log_message(kDaemonLog, "Querying DB on GPU...");
  qel::_query query = {header.queryLength, profile, header.resultCount};
  qel::queryDB(&query, db, response, header.resultCount, header.kernelParam);
  std::free(profile);

  log_message(kDaemonLog, "Sending results...");
  limitSendWait(newsockfd, policy.silenceLimitMs);
  // The size uses the requested count and not responseCount, so N = 0 sends no bytes.
  if (!writeFully(newsockfd, response, static_cast<size_t>(header.resultCount) * sizeof(qel::_query_result)))
    log_message(kDaemonLog, "ERROR writing to socket");
  std::free(response);
}
