/*
 * Moves an exact number of bytes over a socket, looping until the count is reached. Reads wait in
 * poll on the socket and the wake-up descriptor together, then take what is there; writes block in
 * send itself.
 */
#include "socket_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>

ReadStatus readFully(int fd, void* buffer, size_t size, int silenceLimitMs, int wakeFd) {
  char* bytes = static_cast<char*>(buffer);
  size_t received = 0;
  while (received < size) {
    pollfd watched[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const int ready = poll(watched, wakeFd >= 0 ? 2 : 1, silenceLimitMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return ReadStatus::Failed;
    }
    if (ready == 0) return ReadStatus::TimedOut;
    // Tested before the socket, so a pending signal wins even when data is ready. The count of
    // bytes already stored is not reported.
    if (wakeFd >= 0 && (watched[1].revents & POLLIN)) return ReadStatus::Interrupted;
    if (watched[0].revents & POLLNVAL) return ReadStatus::Failed;
    if (watched[0].revents == 0) continue;
    // Readiness from poll is no promise that data is still there. A blocking recv could outlast
    // the silence limit, whereas EAGAIN just polls again.
    const ssize_t got = recv(fd, bytes + received, size - received, MSG_DONTWAIT);
    if (got > 0) {
      received += static_cast<size_t>(got);
    } else if (got == 0) {
      return ReadStatus::PeerClosed;
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      return ReadStatus::Failed;
    }
  }
  return ReadStatus::Complete;
}

bool writeFully(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  size_t sent = 0;
  while (sent < size) {
    const ssize_t put = send(fd, bytes + sent, size - sent, MSG_NOSIGNAL);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    sent += static_cast<size_t>(put);
  }
  return true;
}
