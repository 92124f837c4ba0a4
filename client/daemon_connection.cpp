/*
 * Opens TCP sockets and moves bytes over them with a limit on each wait for the peer. The sockets
 * are non-blocking: a call is tried first, and when it would block, waitFor polls before it is
 * tried again. The limit covers one wait and not a whole transfer, so a peer that keeps moving
 * bytes slowly can take longer in total. The caller closes the socket that connectToDaemon
 * returns.
 */
#include "daemon_connection.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Waits until fd is ready for events; false with a reason on timeout.
bool waitFor(int fd, short events, unsigned timeoutSeconds, std::string& error) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int ready = poll(&p, 1, static_cast<int>(timeoutSeconds) * 1000);
    if (ready > 0) return true;
    if (ready == 0) {
      error = "no answer within " + std::to_string(timeoutSeconds) + " s";
      return false;
    }
    // A signal only interrupts the poll, so the loop waits again with the full limit.
    if (errno != EINTR) {
      error = std::strerror(errno);
      return false;
    }
  }
}

int connectOne(const addrinfo* address, unsigned timeoutSeconds, std::string& error) {
  const int fd = socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                        address->ai_protocol);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  if (connect(fd, address->ai_addr, address->ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      error = std::strerror(errno);
      close(fd);
      return -1;
    }
    if (!waitFor(fd, POLLOUT, timeoutSeconds, error)) {
      close(fd);
      return -1;
    }
    // Being writable only means that the connection attempt has ended; SO_ERROR tells whether it
    // succeeded.
    int status = 0;
    socklen_t size = sizeof status;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &status, &size) != 0 || status != 0) {
      error = std::strerror(status ? status : errno);
      close(fd);
      return -1;
    }
  }
  return fd;
}

}  // namespace

int connectToDaemon(const std::string& host, const std::string& port, unsigned timeoutSeconds,
                    std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* addresses = nullptr;
  const int found = getaddrinfo(host.c_str(), port.c_str(), &hints, &addresses);
  if (found != 0) {
    error = "cannot resolve " + host + ": " + gai_strerror(found);
    return -1;
  }
  // Addresses are tried in the resolver's order until one connects. Each has its own limit, so two
  // silent addresses at 60 s can take 120 s, and reason keeps the last failure.
  int fd = -1;
  std::string reason = "no address";
  for (const addrinfo* a = addresses; a && fd < 0; a = a->ai_next) fd = connectOne(a, timeoutSeconds, reason);
  freeaddrinfo(addresses);
  if (fd < 0) error = "cannot connect to " + host + " port " + port + ": " + reason;
  return fd;
}

bool sendAll(int fd, const std::string& bytes, unsigned timeoutSeconds, std::string& error) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // Without MSG_NOSIGNAL, a peer that has closed would raise SIGPIPE, which ends the process by
    // default, instead of returning EPIPE.
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitFor(fd, POLLOUT, timeoutSeconds, error)) return false;
    } else if (n < 0 && errno != EINTR) {
      error = std::strerror(errno);
      return false;
    }
  }
  return true;
}

bool receiveUpTo(int fd, size_t size, unsigned timeoutSeconds, std::string& received, std::string& error) {
  received.clear();
  char chunk[65536];
  while (received.size() < size) {
    // Never asks for more than is still missing, so bytes beyond size stay in the socket for the
    // next call.
    const size_t want = std::min(sizeof chunk, size - received.size());
    const ssize_t n = recv(fd, chunk, want, 0);
    if (n > 0) {
      received.append(chunk, static_cast<size_t>(n));
    } else if (n == 0) {
      // The end of the stream counts as success, so callers must compare the received length with
      // what they need.
      return true;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!waitFor(fd, POLLIN, timeoutSeconds, error)) return false;
    } else if (errno != EINTR) {
      error = std::strerror(errno);
      return false;
    }
  }
  return true;
}
