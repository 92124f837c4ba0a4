/*
 * Serves one connection at a time on the calling thread. Each round empties the wake pipe, acts on
 * the recorded signals and then waits for a connection or another signal. An accepted connection
 * is handled to its end and closed before signals are looked at again.
 */
#include "serve_loop.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "daemon_state.h"
#include "handle_query.h"
#include "log_message.h"
#include "service.h"
#include "signals.h"

namespace {

// Pause after a failed accept, so a persistent failure cannot spin.
constexpr int kAcceptRetryPauseMs = 100;

void actOnSignal(int signum) {
  if (signum == SIGTERM) {
    stopService();
    log_message(kDaemonLog, "terminate signal catched");
    std::exit(0);
  }
  if (signum == SIGHUP) {
    // The listener closes along with the old database, so clients are turned away until
    // startService listens again.
    stopService();
    log_message(kDaemonLog, "hangup signal catched");
    if (!startService()) {
      log_message(kDaemonLog, "Reload failed, qelSrv stops");
      stopService();
      std::exit(1);
    }
    log_message(kDaemonLog, "Reload done");
  }
}

// Waits until a connection is pending or a signal wants acting on; true for
// a connection.
bool waitForConnection() {
  pollfd watched[2] = {{sockfd, POLLIN, 0}, {wakeFd(), POLLIN, 0}};
  if (poll(watched, 2, -1) < 0) return false;
  // A signal goes first; the pending connection stays in the backlog for a later round.
  return (watched[1].revents & POLLIN) == 0 && (watched[0].revents & POLLIN) != 0;
}

void sleepMilliseconds(int ms) { poll(nullptr, 0, ms); }

}  // namespace

void serveForever() {
  for (;;) {
    // Drained before the signals are taken: one that arrives in between leaves the pipe readable,
    // so the next poll returns at once.
    drainWakePipe();
    for (int signum; (signum = takePendingSignal()) != 0;) actOnSignal(signum);
    if (!waitForConnection()) continue;
    const int newsockfd = accept4(sockfd, nullptr, nullptr, SOCK_CLOEXEC);
    if (newsockfd < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      log_message(kDaemonLog, "ERROR on accept");
      sleepMilliseconds(kAcceptRetryPauseMs);
      continue;
    }
    log_message(kDaemonLog, "Connection established");
    handleQuery(newsockfd);
    log_message(kDaemonLog, "Connection closed");
    close(newsockfd);
  }
}
