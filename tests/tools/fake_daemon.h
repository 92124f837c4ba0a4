// A one-connection stand-in for the search daemon of before: it records the
// request it receives and answers with fixed bytes, or not at all; extended
// requests it closes without a byte.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

struct FakeDaemon {
  int listener = -1;
  uint16_t port = 0;
  std::string answer;     // bytes written back after the request
  bool padToRequest = false;  // answer filled up to the request's count with empty records, as qelSrv does
  bool silent = false;    // keep the connection open without answering
  std::string request;    // what arrived, filled when the thread ends
  unsigned connections = 1;           // served one after the other, each given answer
  std::vector<std::string> requests;  // every request, in order (request is the first)
  unsigned extendedRequests = 0;      // refused as a daemon without them does: closed without a byte
  std::thread thread;
};

// Listens on 127.0.0.1 at a free port and serves its connections on a thread.
void startFakeDaemon(FakeDaemon& daemon);

// Waits for the connection to end (or gives up after a few seconds).
void stopFakeDaemon(FakeDaemon& daemon);

// A local port that nothing listens on.
uint16_t unusedPort();

// One result of a daemon's answer on the wire: the index, then the score.
inline std::string answerRecord(uint32_t index, float score) {
  std::string out(8, '\0');
  std::memcpy(&out[0], &index, 4);
  std::memcpy(&out[4], &score, 4);
  return out;
}
