// The real qelSrv, started in a scratch directory on a free port for one test
// and stopped with SIGTERM (SIGKILL if it lingers) whatever the test's outcome.
#pragma once

#include <sys/types.h>

#include <string>

struct RunningDaemon {
  int port = 0;  // chosen by startDaemon
  pid_t pid = -1;
  std::string directory;
  std::string error;  // why it did not come up
};

// Starts qelSrv --port on a free port in directory (which must hold
// "qel-sw.db" and "QEL.cl") and waits until it listens there.
bool startDaemon(RunningDaemon& daemon, const std::string& program, const std::string& directory);

// SIGTERM, wait, SIGKILL after a grace period.
void stopDaemon(RunningDaemon& daemon);

// Stops the daemon when the scope ends.
struct DaemonGuard {
  RunningDaemon& daemon;
  ~DaemonGuard() { stopDaemon(daemon); }
};
