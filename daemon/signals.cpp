/*
 * Carries signals from the handler to the event loop through two flags and a pipe. The handler
 * sets its flag before writing the byte, so a loop woken by the pipe finds the flag set. Repeats
 * of one signal before it is taken count once.
 */
#include "signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

volatile sig_atomic_t hangupPending = 0;
volatile sig_atomic_t terminatePending = 0;
int wakePipe[2] = {-1, -1};

}  // namespace

void signal_handler(int signum) {
  if (signum == SIGHUP) {
    hangupPending = 1;
  } else if (signum == SIGTERM) {
    terminatePending = 1;
  } else {
    return;
  }
  if (wakePipe[1] >= 0) {
    // write may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    const char byte = 's';
    [[maybe_unused]] const ssize_t ignored = write(wakePipe[1], &byte, 1);
    errno = savedErrno;
  }
}

bool openWakePipe() {
  if (wakePipe[0] >= 0) return true;
  int fds[2];
  // Non-blocking, so a full pipe cannot stall the handler and draining stops at an empty one.
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  wakePipe[0] = fds[0];
  wakePipe[1] = fds[1];
  return true;
}

int wakeFd() { return wakePipe[0]; }

void drainWakePipe() {
  if (wakePipe[0] < 0) return;
  char bytes[64];
  while (read(wakePipe[0], bytes, sizeof bytes) > 0) {
  }
}

int takePendingSignal() {
  if (terminatePending) {
    terminatePending = 0;
    return SIGTERM;
  }
  if (hangupPending) {
    hangupPending = 0;
    return SIGHUP;
  }
  return 0;
}
