/*
 * Assembles a request from whatever bytes a socket has ready, keeping its progress in a
 * PendingRequest between calls. readAvailable first fills the 12 header bytes, and headerGrew
 * interprets them as words complete and picks the plain or the extended form. The remaining bytes
 * then go to the coordinates or to the payload, until the length announced in the header is
 * reached.
 */
#include "request_stream.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "extended_kinds.h"
#include "extended_wire.h"
#include "itoa.h"
#include "log_message.h"

namespace {

ReadProgress dropped(const char* line) {
  log_message(kDaemonLog, line);
  return ReadProgress::Dropped;
}

// The extended header (magic, kind, payload length) once complete: the
// payload's room, or a refusal when the kind's limit is passed.
ReadProgress extendedHeader(PendingRequest* request) {
  std::memcpy(&request->kind, request->headerBytes + 4, 4);
  std::memcpy(&request->payloadLength, request->headerBytes + 8, 4);
  const uint32_t limit = extendedPayloadLimit(request->kind);
  log_message(kDaemonLog, ("Extended request: " + extendedKindName(request->kind)).c_str());
  if (request->payloadLength > limit) {
    // A refused request counts as complete so that the peer can be sent this message; its payload
    // stays empty.
    request->refusal = "payload of " + std::to_string(request->payloadLength) + " bytes; this kind takes at most " +
                       std::to_string(limit);
    log_message(kDaemonLog, ("Extended request refused: " + request->refusal).c_str());
    return ReadProgress::Complete;
  }
  try {
    request->payload.reserve(request->payloadLength);
  } catch (const std::bad_alloc&) {
    return dropped("Request dropped: out of memory");
  }
  return ReadProgress::NeedMore;
}

// The header words logged and checked as they complete.
ReadProgress headerGrew(PendingRequest* request, size_t before) {
  RequestHeader& header = request->header;
  // Comparing the count before and after the read makes each step run once, however the bytes are
  // split. If 6 bytes arrive and then 3, the first call (0 to 6) handles word one and the second
  // (6 to 9) handles word two.
  if (before < 4 && request->headerReceived >= 4) {
    uint32_t first;
    std::memcpy(&first, request->headerBytes, 4);
    request->extended = first == qel::kExtendedMagic;
  }
  // The extended form uses the second and third words for kind and payload length, so it must
  // branch off before they are logged as plain header fields.
  if (request->extended)
    return request->headerReceived < 12 ? ReadProgress::NeedMore : extendedHeader(request);
  if (before < 4 && request->headerReceived >= 4) {
    std::memcpy(&header.resultCount, request->headerBytes, 4);
    log_message(kDaemonLog, itoa(static_cast<int>(header.resultCount)));
  }
  if (before < 8 && request->headerReceived >= 8) {
    std::memcpy(&header.queryLength, request->headerBytes + 4, 4);
    log_message(kDaemonLog, itoa(static_cast<int>(header.queryLength)));
  }
  if (request->headerReceived < 12) return ReadProgress::NeedMore;
  std::memcpy(&header.kernelParam, request->headerBytes + 8, 4);
  if (const char* refusal = requestRefusal(header)) return dropped(refusal);
  try {
    // The size set here is also what readAvailable later measures the received bytes against.
    request->coordinates.assign(static_cast<size_t>(header.queryLength) * 3, 0.0f);
  } catch (const std::bad_alloc&) {
    return dropped("Request dropped: out of memory");
  }
  return ReadProgress::NeedMore;
}

}  // namespace

ReadProgress readAvailable(int fd, PendingRequest* request) {
  char chunk[16384];
  for (;;) {
    const bool inHeader = request->headerReceived < 12;
    char* into;
    size_t wanted;
    if (inHeader) {
      into = reinterpret_cast<char*>(request->headerBytes) + request->headerReceived;
      // Asking for no more than the rest of the header keeps the body out of headerBytes, even
      // when both arrive together.
      wanted = 12 - request->headerReceived;
    } else if (request->extended) {
      const size_t have = request->payload.size();
      // Tested before the read, so a payload of length 0 is complete as soon as its header is.
      if (have == request->payloadLength) return ReadProgress::Complete;
      wanted = std::min<size_t>(request->payloadLength - have, sizeof chunk);
      into = chunk;
    } else {
      const size_t total = request->coordinates.size() * sizeof(float);
      if (request->coordinateBytesReceived == total) return ReadProgress::Complete;
      // Counted in bytes, since a read may end in the middle of a float.
      into = reinterpret_cast<char*>(request->coordinates.data()) + request->coordinateBytesReceived;
      wanted = total - request->coordinateBytesReceived;
    }
    const ssize_t got = recv(fd, into, wanted, MSG_DONTWAIT);
    // wanted is above zero whenever this point is reached, so a result of 0 can mean only that the
    // peer has closed its side.
    if (got == 0) return dropped("Peer closed the connection before the request was complete");
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadProgress::NeedMore;
      return dropped(inHeader ? "ERROR reading from socket" : "ERROR reading values from socket");
    }
    if (inHeader) {
      const size_t before = request->headerReceived;
      request->headerReceived += static_cast<size_t>(got);
      const ReadProgress progress = headerGrew(request, before);
      if (progress != ReadProgress::NeedMore) return progress;
    } else if (request->extended) {
      request->payload.append(chunk, static_cast<size_t>(got));
    } else {
      request->coordinateBytesReceived += static_cast<size_t>(got);
    }
  }
}
