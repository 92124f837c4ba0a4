/*
 * Reads one fixed-layout search request from a socket with blocking calls, and words the log lines
 * for refusals and timeouts. readRequest takes the three header words in order, has requestRefusal
 * check them, and then reads the coordinates into a buffer it hands to the caller.
 */
#include "request.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "itoa.h"
#include "log_message.h"
#include "search_wire.h"
#include "socket_io.h"

namespace {

// Logs why a read ended early; failedLine is the line for a socket error.
void logReadEnd(ReadStatus status, const ReceivePolicy& policy, const char* failedLine) {
  switch (status) {
    case ReadStatus::Complete:
      return;
    case ReadStatus::Failed:
      log_message(kDaemonLog, failedLine);
      return;
    case ReadStatus::PeerClosed:
      log_message(kDaemonLog, "Peer closed the connection before the request was complete");
      return;
    case ReadStatus::TimedOut:
      log_message(kDaemonLog, silenceMessage(policy.silenceLimitMs).c_str());
      return;
    case ReadStatus::Interrupted:
      log_message(kDaemonLog, "Request dropped: stop or reload pending");
      return;
  }
}

bool readHeaderWord(int fd, const ReceivePolicy& policy, void* word) {
  // Cleared first, so that the word has a defined value even when the read ends early.
  std::memset(word, 0, 4);
  const ReadStatus status = readFully(fd, word, 4, policy.silenceLimitMs, policy.wakeFd);
  logReadEnd(status, policy, "ERROR reading from socket");
  return status == ReadStatus::Complete;
}

}  // namespace

// 1000 gives "1 second", 30000 gives "30 seconds" and 1500 gives "1500 milliseconds".
std::string spanText(int ms) {
  if (ms == 1000) return "1 second";
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " seconds" : std::to_string(ms) + " milliseconds";
}

std::string silenceMessage(int silenceLimitMs) {
  return "No data from peer for " + spanText(silenceLimitMs) + ", request dropped";
}

const char* requestRefusal(const RequestHeader& header) {
  // Both texts are static because the caller gets a bare pointer into them, which has to stay
  // valid after the return.
  static const std::string tooManyResults =
      "Request refused: result count above " + std::to_string(qel::kMaxResultCount);
  static const std::string badLength =
      "Request refused: query length outside 1 to " + std::to_string(qel::kMaxQueryLength);
  if (header.resultCount > qel::kMaxResultCount) return tooManyResults.c_str();
  if (header.queryLength < 1 || header.queryLength > qel::kMaxQueryLength) return badLength.c_str();
  return nullptr;
}

bool readRequest(int fd, const ReceivePolicy& policy, RequestHeader* header, float** coordinates) {
  *coordinates = nullptr;
  log_message(kDaemonLog, "Connection received, number of results :");
  if (!readHeaderWord(fd, policy, &header->resultCount)) return false;
  log_message(kDaemonLog, itoa(static_cast<int>(header->resultCount)));
  if (!readHeaderWord(fd, policy, &header->queryLength)) return false;
  log_message(kDaemonLog, itoa(static_cast<int>(header->queryLength)));
  if (!readHeaderWord(fd, policy, &header->kernelParam)) return false;
  // The limits are checked before the length is used, which bounds the allocation a peer can ask
  // for.
  if (const char* refusal = requestRefusal(*header)) {
    log_message(kDaemonLog, refusal);
    return false;
  }
  // Three floats per position: a query of 100 positions takes 100 x 3 x 4 = 1200 bytes.
  const size_t size = static_cast<size_t>(header->queryLength) * 3 * sizeof(float);
  float* received = static_cast<float*>(std::malloc(size));
  if (received == nullptr) {
    log_message(kDaemonLog, "Request dropped: out of memory");
    return false;
  }
  const ReadStatus status = readFully(fd, received, size, policy.silenceLimitMs, policy.wakeFd);
  logReadEnd(status, policy, "ERROR reading values from socket");
  // A partly filled buffer is freed here and *coordinates stays null, so the caller has nothing to
  // release after a failure.
  if (status != ReadStatus::Complete) {
    std::free(received);
    return false;
  }
  *coordinates = received;
  return true;
}
