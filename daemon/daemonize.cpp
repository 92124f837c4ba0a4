#include "daemonize.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "signals.h"

void daemonize() {
  if (getppid() == 1) return;
  const pid_t pid = fork();
  if (pid < 0) std::exit(1);
  if (pid > 0) std::exit(0);
  setsid();
  for (int fd = getdtablesize(); fd >= 0; --fd) close(fd);
  const int devNull = open("/dev/null", O_RDWR);
  [[maybe_unused]] int ignored = dup(devNull);
  ignored = dup(devNull);
  umask(027);
  const int lockFile = open("qel.lock", O_RDWR | O_CREAT, 0640);
  if (lockFile < 0) std::exit(1);
  if (lockf(lockFile, F_TLOCK, 0) < 0) {
    // Held by another daemon: that one serves this directory.
    if (errno == EACCES || errno == EAGAIN) std::exit(0);
    std::exit(1);
  }
  char text[16];
  std::snprintf(text, sizeof text, "%d\n", static_cast<int>(getpid()));
  [[maybe_unused]] const ssize_t written = write(lockFile, text, std::strlen(text));
  // SIGCHLD keeps its default action (ignored, too): SIG_IGN would also reap
  // children unasked, and the OpenCL runtime aborts when its wait for the
  // linker it runs to build a kernel fails.
  signal(SIGCHLD, SIG_DFL);
  signal(SIGTSTP, SIG_IGN);
  signal(SIGTTOU, SIG_IGN);
  signal(SIGTTIN, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGHUP, signal_handler);
  signal(SIGTERM, signal_handler);
}
