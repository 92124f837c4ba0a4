/*
 * Starts the daemon program for a test and takes it down again, under a file lock that keeps test
 * processes from competing for the one port. startDaemon takes the lock, waits for the port to
 * fall free, runs the program, then polls until the pid from qel.lock is alive and the port
 * listens. A failure leaves its reason in error and releases nothing, so stopDaemon is needed
 * after a failed start too.
 */
#include "running_daemon.h"
#include "service_port.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tool_test_support.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kPortLock = "/tmp/qel-port20000.lock";

// Signal 0 only probes, and EPERM means the process exists under another user. The pid > 0 test
// matters because kill treats 0 and negative values as process groups.
bool alive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }


bool takePortLock(RunningDaemon& daemon) {
  // O_CLOEXEC keeps the descriptor out of the programs started later, which could otherwise hold
  // the lock after this process closes it.
  daemon.portLock = open(kPortLock, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (daemon.portLock < 0) {
    daemon.error = "cannot open the port lock";
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + 600s;
  // The attempt does not block, so the loop can give up at the deadline.
  while (flock(daemon.portLock, LOCK_EX | LOCK_NB) != 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      daemon.error = "port 20000 stayed locked by others";
      return false;
    }
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

}  // namespace

bool startDaemon(RunningDaemon& daemon, const std::string& program, const std::string& directory) {
  daemon.directory = directory;
  if (!takePortLock(daemon)) return false;
  // A daemon started by someone who let the lock go with its launcher may
  // still be finishing its run.
  const auto portDeadline = std::chrono::steady_clock::now() + 300s;
  while (servicePortListening()) {
    if (std::chrono::steady_clock::now() > portDeadline) {
      daemon.error = "port 20000 stayed taken by a process that does not hold the port lock";
      return false;
    }
    std::this_thread::sleep_for(200ms);
  }
  RunOptions options;
  options.directory = directory;
  const RunResult started = runProgram({program}, options);
  if (started.status != 0) {
    daemon.error = "qelSrv exited with status " + std::to_string(started.status) + ": " + started.err;
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (std::chrono::steady_clock::now() < deadline) {
    // While the file yields no number, pid stays at or below 0 and the next round reads it again.
    if (daemon.pid <= 0) {
      std::istringstream pidText(readFile(directory + "/qel.lock"));
      pidText >> daemon.pid;
    }
    if (daemon.pid > 0 && !alive(daemon.pid)) {
      daemon.error = "qelSrv ended during start-up; qel.log:\n" + readFile(directory + "/qel.log");
      return false;
    }
    if (daemon.pid > 0 && servicePortListening()) return true;
    std::this_thread::sleep_for(50ms);
  }
  daemon.error = "qelSrv did not listen within 120 s; qel.log:\n" + readFile(directory + "/qel.log");
  return false;
}

void stopDaemon(RunningDaemon& daemon) {
  if (daemon.pid > 0 && alive(daemon.pid)) {
    kill(daemon.pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (alive(daemon.pid) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    if (alive(daemon.pid)) kill(daemon.pid, SIGKILL);
    while (alive(daemon.pid)) std::this_thread::sleep_for(20ms);
  }
  daemon.pid = -1;
  // Closing the descriptor releases the flock, so it comes after the wait for the daemon's end.
  if (daemon.portLock >= 0) close(daemon.portLock);
  daemon.portLock = -1;
}
