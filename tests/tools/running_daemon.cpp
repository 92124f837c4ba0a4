/*
 * Launches qelSrv, then polls for up to 120 s until its port listens. The launched command is
 * expected to return with status 0 while the daemon runs on, so the daemon's process id is read
 * from qel.lock in its directory. A failed start leaves the reason in error but does not end a
 * process that is still running; stopDaemon does that through the recorded pid.
 */
#include "running_daemon.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <thread>

#include "port_client.h"
#include "service_port.h"
#include "tool_test_support.h"

namespace {

using namespace std::chrono_literals;

// Signal 0 only tests for existence, and EPERM means the process exists but may not be signalled.
// The pid > 0 test matters because kill treats 0 and -1 as groups of processes.
bool alive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace

bool startDaemon(RunningDaemon& daemon, const std::string& program, const std::string& directory) {
  daemon.directory = directory;
  daemon.port = freeTcpPort();
  RunOptions options;
  options.directory = directory;
  const RunResult started = runProgram({program, "--port", std::to_string(daemon.port)}, options);
  if (started.status != 0) {
    daemon.error = "qelSrv exited with status " + std::to_string(started.status) + ": " + started.err;
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (std::chrono::steady_clock::now() < deadline) {
    // Until a number can be read from the lock file, pid stays at or below zero and the next pass
    // tries again.
    if (daemon.pid <= 0) {
      std::istringstream pidText(readFile(directory + "/qel.lock"));
      pidText >> daemon.pid;
    }
    if (daemon.pid > 0 && !alive(daemon.pid)) {
      daemon.error = "qelSrv ended during start-up; qel.log:\n" + readFile(directory + "/qel.log");
      return false;
    }
    if (daemon.pid > 0 && portListening(daemon.port)) return true;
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
  // Makes a second stopDaemon do nothing, so it cannot signal a process that has since been given
  // the same id.
  daemon.pid = -1;
}
