#include "fake_daemon.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <limits>

namespace {

int listenLocal(uint16_t& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname reads back below.
  address.sin_port = 0;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(fd, 8);
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  port = ntohs(address.sin_port);
  return fd;
}

// An extended request's header: a daemon without them refuses it there.
bool isExtended(const std::string& bytes) {
  uint32_t first = 0;
  if (bytes.size() < 12) return false;
  std::memcpy(&first, bytes.data(), 4);
  return first == 0x584C4551u;
}

// Reads until a whole request (header plus L x 12 bytes) is in, the peer
// closes, or nothing comes for a while.
std::string readRequest(int fd) {
  std::string bytes;
  char chunk[4096];
  for (;;) {
    if (isExtended(bytes)) return bytes;
    if (bytes.size() >= 12) {
      uint32_t length = 0;
      std::memcpy(&length, bytes.data() + 4, 4);
      if (bytes.size() >= 12 + 12ull * length) return bytes;
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return bytes;
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) return bytes;
    bytes.append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace

void startFakeDaemon(FakeDaemon& daemon) {
  daemon.listener = listenLocal(daemon.port);
  daemon.thread = std::thread([&daemon] {
    for (unsigned served = 0; served < daemon.connections; ++served) {
      pollfd p{daemon.listener, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) return;
      const int fd = accept(daemon.listener, nullptr, nullptr);
      if (fd < 0) return;
      const std::string request = readRequest(fd);
      if (isExtended(request)) {
        // As the daemon of before: closed without a byte, not counted.
        ++daemon.extendedRequests;
        close(fd);
        --served;
        continue;
      }
      daemon.requests.push_back(request);
      if (served == 0) daemon.request = daemon.requests.front();
      if (daemon.silent) {
        // Hold the connection until the client gives up and closes it.
        pollfd q{fd, POLLIN, 0};
        char byte;
        while (poll(&q, 1, 10000) > 0 && read(fd, &byte, 1) > 0) {
        }
      } else if (!daemon.answer.empty()) {
        std::string answer = daemon.answer;
        const std::string& request = daemon.requests.back();
        if (daemon.padToRequest && request.size() >= 4) {
          uint32_t count = 0;
          std::memcpy(&count, request.data(), 4);
          const float none = -std::numeric_limits<float>::infinity();
          const uint32_t noSequence = 4294967295u;
          while (answer.size() < 8ull * count) {
            answer.append(reinterpret_cast<const char*>(&noSequence), 4);
            answer.append(reinterpret_cast<const char*>(&none), 4);
          }
        }
        // A client that hangs up early is part of some tests.
        if (write(fd, answer.data(), answer.size()) < 0) {
        }
      }
      close(fd);
    }
  });
}

void stopFakeDaemon(FakeDaemon& daemon) {
  if (daemon.thread.joinable()) daemon.thread.join();
  if (daemon.listener >= 0) close(daemon.listener);
  daemon.listener = -1;
}

uint16_t unusedPort() {
  uint16_t port = 0;
  const int fd = listenLocal(port);
  close(fd);
  return port;
}
