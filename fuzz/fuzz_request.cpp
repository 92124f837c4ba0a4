// Fuzzes the daemon's request reading: the input is what a peer sends before
// closing its end of the connection; accepted requests are profiled.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "laplace_seq.h"
#include "request.h"

namespace {

// readRequest appends to "qel.log" on every call; keep it from filling the disk.
void trimLog() {
  static unsigned calls = 0;
  if (++calls % 4096 == 0) unlink("qel.log");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) __builtin_trap();
  const int server = fds[0], client = fds[1];
  const int room = 1 << 20;
  setsockopt(client, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  for (size_t at = 0; at < size;) {
    const ssize_t put = send(client, data + at, size - at, MSG_NOSIGNAL);
    if (put <= 0) __builtin_trap();
    at += static_cast<size_t>(put);
  }
  shutdown(client, SHUT_WR);

  RequestHeader header = {};
  float* coordinates = nullptr;
  const bool accepted = readRequest(server, ReceivePolicy{1000, -1}, &header, &coordinates);
  trimLog();
  close(server);
  close(client);

  // The request is accepted exactly when it is complete and within limits,
  // and then holds the bytes sent.
  RequestHeader sent = {};
  if (size >= 12) std::memcpy(&sent, data, 12);
  const bool complete = size >= 12 && requestRefusal(sent) == nullptr && size >= 12 + 12 * size_t{sent.queryLength};
  if (accepted != complete) __builtin_trap();
  if (!accepted) {
    if (coordinates != nullptr) __builtin_trap();
    return 0;
  }
  if (std::memcmp(&header, &sent, 12) != 0) __builtin_trap();
  if (std::memcmp(coordinates, data + 12, 12 * size_t{header.queryLength}) != 0) __builtin_trap();
  // The profile is quadratic in the length; keep the fuzzer's pace.
  if (header.queryLength <= 256) {
    std::vector<float> profile(2 * size_t{header.queryLength});
    laplaceSeq(coordinates, header.queryLength, profile.data());
  }
  std::free(coordinates);
  return 0;
}
