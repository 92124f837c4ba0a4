// The real qelSrv, started in a scratch directory for one test and stopped
// with SIGTERM (SIGKILL if it lingers) whatever the test's outcome.
#pragma once

#include <sys/types.h>

#include <string>

struct RunningDaemon {
  int portLock = -1;  // flock on /tmp/qel-port20000.lock while the daemon lives
  pid_t pid = -1;
  std::string directory;
  std::string error;  // why it did not come up
};

// Takes the port lock, starts qelSrv in directory (which must hold
// "qel-sw.db" and "QEL.cl") and waits until it listens on port 20000.
bool startDaemon(RunningDaemon& daemon, const std::string& program, const std::string& directory);

// SIGTERM, wait, SIGKILL after a grace period; then releases the port lock.
void stopDaemon(RunningDaemon& daemon);

// Stops the daemon when the scope ends.
struct DaemonGuard {
  RunningDaemon& daemon;
  ~DaemonGuard() { stopDaemon(daemon); }
};
