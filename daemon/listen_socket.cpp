/*
 * Turns a numeric address and port into a bound, listening socket: parse, create, allow address
 * reuse, bind, listen. A failed parse, socket, bind or listen goes through one helper that logs a
 * short line, stores a longer text with the system's reason and closes the descriptor if there is
 * one. The caller gets a usable descriptor or -1 with nothing left open.
 */
#include "listen_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log_message.h"

namespace {

int fail(int fd, const char* line, const std::string& what, std::string* why) {
  // Saved first, because logging opens a file and may overwrite errno.
  const int error = errno;
  log_message(kDaemonLog, line);
  *why = what + ": " + std::strerror(error);
  if (fd >= 0) close(fd);
  return -1;
}

}  // namespace

int openListeningSocket(const std::string& address, int port, std::string* why) {
  sockaddr_storage storage = {};
  socklen_t size = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    size = sizeof *v4;
  } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    size = sizeof *v6;
  } else {
    // A failed parse leaves no errno to report, so one is set for fail to print.
    errno = EINVAL;
    return fail(-1, "ERROR on binding", "qelSrv: not an address to listen on: " + address, why);
  }
  // Brackets keep an IPv6 address apart from the port: "::1" and 20000 give "[::1]:20000".
  const std::string where = (storage.ss_family == AF_INET6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
  const int fd = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(fd, "ERROR opening socket", "qelSrv: cannot open a socket for " + where, why);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&storage), size) < 0)
    return fail(fd, "ERROR on binding", "qelSrv: cannot bind " + where, why);
  if (listen(fd, SOMAXCONN) < 0) return fail(fd, "ERROR on listen", "qelSrv: cannot listen on " + where, why);
  return fd;
}
