#include "request_stream.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "extended_frame.h"
#include "itoa.h"
#include "log_message.h"

namespace {

ReadProgress dropped(const char* line) {
  log_message(kDaemonLog, line);
  return ReadProgress::Dropped;
}

// The header of an extended request: kind and payload length.
ReadProgress extendedHeaderGrew(PendingRequest* request) {
  if (request->headerReceived < 12) return ReadProgress::NeedMore;
  uint32_t length = 0;
  std::memcpy(&request->kind, request->headerBytes + 4, 4);
  std::memcpy(&length, request->headerBytes + 8, 4);
  log_message(kDaemonLog, ("Extended request: kind " + std::to_string(request->kind) + ", " + std::to_string(length) +
                           " bytes").c_str());
  if (length > kMaxExtendedPayload)
    return dropped(("Request refused: payload above " + std::to_string(kMaxExtendedPayload) + " bytes").c_str());
  try {
    request->payload.assign(length, '\0');
  } catch (const std::bad_alloc&) {
    return dropped("Request dropped: out of memory");
  }
  return ReadProgress::NeedMore;
}

// The header words logged and checked as they complete.
ReadProgress headerGrew(PendingRequest* request, size_t before) {
  RequestHeader& header = request->header;
  if (before < 4 && request->headerReceived >= 4) {
    uint32_t first = 0;
    std::memcpy(&first, request->headerBytes, 4);
    request->extended = first == kExtendedMagic;
  }
  if (request->extended) return extendedHeaderGrew(request);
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
    request->coordinates.assign(static_cast<size_t>(header.queryLength) * 3, 0.0f);
  } catch (const std::bad_alloc&) {
    return dropped("Request dropped: out of memory");
  }
  return ReadProgress::NeedMore;
}

}  // namespace

ReadProgress readAvailable(int fd, PendingRequest* request) {
  for (;;) {
    const bool inHeader = request->headerReceived < 12;
    char* into;
    size_t wanted;
    if (inHeader) {
      into = reinterpret_cast<char*>(request->headerBytes) + request->headerReceived;
      wanted = 12 - request->headerReceived;
    } else if (request->extended) {
      if (request->payloadReceived == request->payload.size()) return ReadProgress::Complete;
      into = &request->payload[0] + request->payloadReceived;
      wanted = request->payload.size() - request->payloadReceived;
    } else {
      const size_t total = request->coordinates.size() * sizeof(float);
      if (request->coordinateBytesReceived == total) return ReadProgress::Complete;
      into = reinterpret_cast<char*>(request->coordinates.data()) + request->coordinateBytesReceived;
      wanted = total - request->coordinateBytesReceived;
    }
    const ssize_t got = recv(fd, into, wanted, MSG_DONTWAIT);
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
      if (progress == ReadProgress::Dropped) return progress;
    } else if (request->extended) {
      request->payloadReceived += static_cast<size_t>(got);
    } else {
      request->coordinateBytesReceived += static_cast<size_t>(got);
    }
  }
}
