// Runs the real qelSrv in a directory of its own and talks to it over
// loopback, as a shell and a client would.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "port_client.h"

// Makes this test process the reaper of orphaned descendants, so a
// daemonized qelSrv becomes its child and its exit status can be seen.
void becomeSubreaper();

// Runs qelSrv --port port with dir as working directory and returns the
// exit status of the started process (the daemon's parent), -1 if it did
// not end normally.
int runQelSrv(const std::filesystem::path& dir, int port);

// Reports the sanitizers of a daemon started in dir have written (empty when
// none, or when the build has no sanitizers).
std::string sanitizerReports(const std::filesystem::path& dir);

// True once something listens on TCP port port (checked without connecting).
bool waitUntilListening(int port, double seconds);

// Pid written in dir/qel.lock (0 when none).
pid_t lockedPid(const std::filesystem::path& dir);

// Waits until dir/qel.lock names a child of this process (the daemon, once
// its parent has gone); 0 on timeout.
pid_t waitForDaemonPid(const std::filesystem::path& dir, double seconds);

// Waits for the child pid to end; its exit status, or -1 on a signal or on
// timeout (the process is then still running).
int waitForExit(pid_t pid, double seconds);

bool isRunning(pid_t pid);

// Waits until this process has no child left but keep (reaping those that
// end): a second daemon refused by the lock exits only after its parent did.
// False on timeout.
bool waitForChildrenOtherThan(pid_t keep, double seconds);

// Sends SIGTERM, then SIGKILL if it has not ended after seconds; returns the
// exit status as waitForExit.
int terminate(pid_t pid, double seconds = 20.0);

// Waits until dir/qel.log has a line equal to line; false on timeout.
bool waitForLogLine(const std::filesystem::path& dir, const std::string& line, double seconds);

// A daemon started in dir on a free port for one test; always stopped on
// destruction.
struct RunningDaemon {
  std::filesystem::path dir;
  int port = 0;
  int startStatus = -1;
  pid_t pid = 0;
  explicit RunningDaemon(const std::filesystem::path& workingDir);
  ~RunningDaemon();
  // SIGTERM and wait; the exit status.
  int stop();
};

// Sends bytes in pieces of the given sizes (cycled), pausing between pieces.
bool sendInPieces(int fd, const std::string& bytes, const std::vector<size_t>& sizes);

// Reads until the server closes the connection (or seconds pass).
std::string readUntilClosed(int fd, double seconds = 60.0);

// qelSrv started in dir with args, and what the started process printed.
struct StartOutcome {
  int status = -1;  // exit status of the started process, -1 if it did not end normally
  std::string out;
  std::string err;
};

// Runs qelSrv with args in dir, with the extra environment variables env
// (NAME=VALUE), and waits up to 60 s for the started process to end.
StartOutcome startQelSrv(const std::filesystem::path& dir, const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {});

// A daemon started in dir on a port of its own (--port), with extra
// arguments; stopped on destruction.
struct PortDaemon {
  std::filesystem::path dir;
  int port = 0;
  StartOutcome start;
  pid_t pid = 0;
  PortDaemon(const std::filesystem::path& workingDir, const std::vector<std::string>& args = {});
  ~PortDaemon();
  int stop();
};

// A client connection to 127.0.0.1:port; -1 on failure.
int connectToPort(int port);

// One whole request to the daemon on port.
std::string askPort(int port, const std::string& request, const std::vector<size_t>& pieces = {1u << 20});
