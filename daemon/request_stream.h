// A request read piece by piece from a non-blocking socket, as its bytes
// arrive, with the log lines readRequest writes.
#pragma once

#include <cstddef>
#include <vector>

#include "request.h"

struct PendingRequest {
  unsigned char headerBytes[12] = {};
  size_t headerReceived = 0;
  RequestHeader header = {};
  std::vector<float> coordinates;  // queryLength x 3 once the header is accepted
  size_t coordinateBytesReceived = 0;
  // An extended request (extended_request.h): its kind and payload.
  bool extended = false;
  uint32_t kind = 0;
  std::string payload;  // sized once the header has arrived
  size_t payloadReceived = 0;
};

enum class ReadProgress {
  NeedMore,  // the socket has nothing more for now
  Complete,  // the whole request has arrived; nothing past it was read
  Dropped,   // refused or broken; the reason is logged
};

// Reads whatever the socket holds of the request, never past its end.
// A first word of kExtendedMagic makes it an extended request: its kind and
// payload length are logged ("Extended request: kind K, P bytes") and the
// payload read (one above kMaxExtendedPayload is refused). Otherwise it
// logs N and L in decimal as their header words complete, then one line for
// any reason to drop the request (a refusal, "Peer closed the connection
// before the request was complete", "ERROR reading from socket" in the
// header, "ERROR reading values from socket" in the coordinates, "Request
// dropped: out of memory").
ReadProgress readAvailable(int fd, PendingRequest* request);
