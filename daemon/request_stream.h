// A request read piece by piece from a non-blocking socket, as its bytes
// arrive, with the log lines readRequest writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "request.h"

struct PendingRequest {
  unsigned char headerBytes[12] = {};
  size_t headerReceived = 0;
  RequestHeader header = {};
  std::vector<float> coordinates;  // queryLength x 3 once the header is accepted
  size_t coordinateBytesReceived = 0;
  // An extended request (extended_wire.h): its kind and payload. refusal,
  // when not empty, is the answer's message: the request is complete
  // without its payload being read (or kept).
  bool extended = false;
  uint32_t kind = 0;
  uint32_t payloadLength = 0;
  std::string payload;
  std::string refusal;
};

enum class ReadProgress {
  NeedMore,  // the socket has nothing more for now
  Complete,  // the whole request has arrived; nothing past it was read
  Dropped,   // refused or broken; the reason is logged
};

// Reads whatever the socket holds of the request, never past its end.
// Logs N and L in decimal as their header words complete, then one line for
// any reason to drop the request (a refusal, "Peer closed the connection
// before the request was complete", "ERROR reading from socket" in the
// header, "ERROR reading values from socket" in the coordinates, "Request
// dropped: out of memory"). A request that starts with the extended magic
// word logs "Extended request" with its kind instead of N and L; it is
// complete when its payload is (a payload above the kind's limit is not read:
// the request is complete at once with a refusal).
ReadProgress readAvailable(int fd, PendingRequest* request);
