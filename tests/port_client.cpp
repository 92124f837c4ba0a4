/*
 * Socket helpers that work on descriptors owned by the caller: reading polls in short slices under
 * one overall deadline, sending loops over partial writes, and the port search lets the kernel
 * choose.
 */
#include "port_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

std::string readToEnd(int fd, double seconds, Ending* ending) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::string got;
  char chunk[65536];
  *ending = Ending::TimedOut;
  while (std::chrono::steady_clock::now() < end) {
    pollfd watched = {fd, POLLIN, 0};
    // The 20 ms limit brings control back to the deadline check; a timeout and a poll error both
    // simply go round again.
    if (poll(&watched, 1, 20) <= 0) continue;
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *ending = Ending::Reset;
      return got;
    }
    if (n == 0) {
      *ending = Ending::Closed;
      return got;
    }
    got.append(chunk, static_cast<size_t>(n));
  }
  return got;
}

bool sendAll(int fd, const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // would end the test process.
    const ssize_t put = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    at += static_cast<size_t>(put);
  }
  return true;
}

int freeTcpPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t size = sizeof address;
  int port = 0;
  // sin_port is still 0, which asks for any free port; getsockname then reads the choice. Failure
  // returns 0.
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}
