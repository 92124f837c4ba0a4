/*
 * Splits the process into a waiting parent and a detached child joined by a pipe. The child's
 * message is one verdict byte followed by optional text, and closing the pipe ends it. The order
 * matters: takeLock must follow the fork because lockf locks are not inherited by a child, and the
 * ready report comes last because it releases the parent.
 */
#include "daemonize.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log_message.h"
#include "signals.h"

namespace {

constexpr char kReady = 'R';
constexpr char kLockHeld = 'H';
constexpr char kFailed = 'F';

void send(StartReport* report, char verdict, const std::string& text) {
  std::string message(1, verdict);
  message += text;
  for (size_t at = 0; at < message.size();) {
    // write may take only part of the message, so the loop goes on from at.
    const ssize_t put = write(report->fd, message.data() + at, message.size() - at);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    at += static_cast<size_t>(put);
  }
  // The parent reads until end of file, so this close completes the message. With fd at -1, a
  // later reportReady does nothing.
  close(report->fd);
  report->fd = -1;
}

// The parent's side: waits for the child's verdict and ends with it.
[[noreturn]] void awaitReport(int fd, pid_t child) {
  std::string text;
  char chunk[512];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(chunk, static_cast<size_t>(got));
  }
  // A ready child goes on running, so this exit comes before waitpid, which would block for the
  // daemon's whole life.
  if (!text.empty() && text[0] == kReady) std::exit(0);
  int status = 0;
  // Collects the status for the signal message below and makes sure the child has ended before the
  // parent does.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!text.empty() && text[0] == kLockHeld) std::exit(0);
  if (!text.empty() && text[0] == kFailed) {
    std::fprintf(stderr, "%s\n", text.c_str() + 1);
  } else if (WIFSIGNALED(status)) {
    std::fprintf(stderr, "qelSrv: the daemon ended during start-up (signal %d: %s)\n", WTERMSIG(status),
                 strsignal(WTERMSIG(status)));
  } else {
    std::fprintf(stderr, "qelSrv: the daemon ended during start-up\n");
  }
  std::exit(1);
}

}  // namespace

StartReport detachReporting() {
  int channel[2];
  if (pipe(channel) != 0) {
    std::fprintf(stderr, "qelSrv: cannot create a pipe: %s\n", std::strerror(errno));
    std::exit(1);
  }
  const pid_t pid = fork();
  if (pid < 0) {
    std::fprintf(stderr, "qelSrv: cannot fork: %s\n", std::strerror(errno));
    std::exit(1);
  }
  if (pid > 0) {
    // While the parent held its own write end, read would never see end of file, even after the
    // child died.
    close(channel[1]);
    awaitReport(channel[0], pid);
  }
  // A freshly forked child leads no process group, which setsid requires.
  setsid();
  for (int fd = getdtablesize(); fd >= 0; --fd)
    if (fd != channel[1]) close(fd);
  // open and dup take the lowest free number, so with the pipe above 2 these three land on 0, 1
  // and 2.
  const int devNull = open("/dev/null", O_RDWR);
  [[maybe_unused]] int ignored = dup(devNull);
  ignored = dup(devNull);
  umask(027);
  // A program started by the daemon must not inherit the pipe, or it could keep the parent
  // waiting.
  fcntl(channel[1], F_SETFD, FD_CLOEXEC);
  return StartReport{channel[1]};
}

namespace {

// Logs line as the cause of a failed start and reports it.
[[noreturn]] void lockFailed(StartReport* report, const std::string& line) {
  log_message(kDaemonLog, line.c_str());
  log_message(kDaemonLog, "Start-up failed, qelSrv stops");
  reportFailure(report, line);
}

}  // namespace

void takeLock(StartReport* report, bool quietWhenHeld) {
  // The descriptor stays open on purpose: closing it would drop the lock, which lasts until the
  // process ends.
  const int lockFile = open("qel.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0640);
  if (lockFile < 0) lockFailed(report, std::string("qelSrv: cannot open qel.lock: ") + std::strerror(errno));
  if (lockf(lockFile, F_TLOCK, 0) < 0) {
    // Saved at once, since later calls may overwrite errno.
    const int error = errno;
    if (error == EACCES || error == EAGAIN) {
      // Held by another daemon: that one serves this directory.
      if (quietWhenHeld) {
        if (report->fd >= 0) send(report, kLockHeld, "");
        std::exit(0);
      }
      char pid[32] = {0};
      [[maybe_unused]] const ssize_t got = pread(lockFile, pid, sizeof pid - 1, 0);
      // The file is not truncated on writing, so a longer old pid can leave a tail: 99 written
      // over 12345 leaves "99", newline, "45". Cutting at the first newline gives 99.
      pid[std::strcspn(pid, "\n")] = '\0';
      lockFailed(report, std::string("qelSrv: another qelSrv (pid ") + pid + ") holds qel.lock here");
    }
    lockFailed(report, std::string("qelSrv: cannot lock qel.lock: ") + std::strerror(error));
  }
  char text[16];
  std::snprintf(text, sizeof text, "%d\n", static_cast<int>(getpid()));
  [[maybe_unused]] const ssize_t written = write(lockFile, text, std::strlen(text));
}

void installSignalDispositions() {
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

void reportReady(StartReport* report) {
  if (report->fd >= 0) send(report, kReady, "");
}

void reportFailure(StartReport* report, const std::string& line) {
  if (report->fd >= 0) {
    send(report, kFailed, line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  std::exit(1);
}

void daemonize() {
  if (getppid() == 1) return;
  StartReport report = detachReporting();
  takeLock(&report, true);
  // Done before the ready report, so once the parent has exited, SIGTERM meets the handler and not
  // the default action.
  installSignalDispositions();
  reportReady(&report);
}
