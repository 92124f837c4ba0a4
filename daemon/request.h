// One search request as it comes off the wire: three native 32-bit header
// integers, then queryLength x (x, y, z) single-precision floats.
#pragma once

#include <cstdint>
#include <string>

// How long a peer may send nothing before its request is dropped.
constexpr int kPeerSilenceLimitMs = 30000;

struct RequestHeader {
  uint32_t resultCount;
  uint32_t queryLength;
  int32_t kernelParam;
};

// How a request is read: the silence limit and the descriptor that, once
// readable, abandons the read (-1 for none).
struct ReceivePolicy {
  int silenceLimitMs;
  int wakeFd;
};

// A span as log lines give it: "30 seconds", or "1500 milliseconds" when
// not whole seconds.
std::string spanText(int ms);

// "No data from peer for 30 seconds, request dropped".
std::string silenceMessage(int silenceLimitMs);

// Null when the header is within the service's limits, otherwise the log
// line that explains the refusal.
const char* requestRefusal(const RequestHeader& header);

// Reads and checks one request, logging to "qel.log" as it goes: the
// announcement, N and L in decimal, then one line for any reason to drop it.
// On success *coordinates holds queryLength x 3 floats (malloc'ed, the
// caller frees them); on failure nothing is left allocated.
bool readRequest(int fd, const ReceivePolicy& policy, RequestHeader* header, float** coordinates);
