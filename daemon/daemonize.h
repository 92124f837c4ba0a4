// Detaching from the terminal, the single-instance lock "qel.lock", and the
// report of the start-up's outcome to whoever started the daemon.
#pragma once

#include <string>

// Where the daemon reports how its start-up ended: the pipe to the parent
// that waits for it, or (fd -1, not detached) standard error.
struct StartReport {
  int fd = -1;
};

// Forks. The parent waits on a pipe for the child's report and exits with
// its outcome: 0 once the child is ready or found the lock held, 1 (after
// printing the child's message on standard error and waiting for the child
// to end) when start-up failed or the child died. The child starts a new
// session, closes every other descriptor, puts /dev/null on descriptors 0-2
// and sets umask 027; it returns the pipe to report on.
StartReport detachReporting();

// Opens and locks "qel.lock" and writes the pid into it. A lock held by
// another process ends this one: with status 0 and no message when
// quietWhenHeld (the other daemon serves this directory), otherwise as a
// failure naming the holder. A lock file that cannot be opened is a failure.
void takeLock(StartReport* report, bool quietWhenHeld);

// Ignores job-control signals and SIGPIPE and installs signal_handler for
// SIGHUP and SIGTERM (SIGCHLD keeps its default action).
void installSignalDispositions();

// Tells the waiting parent that start-up succeeded; it exits 0.
void reportReady(StartReport* report);

// Reports line as the start-up's failure (on standard error, by the parent
// when detached) and exits with status 1.
[[noreturn]] void reportFailure(StartReport* report, const std::string& line);

// The daemon's start of old: returns at once when the parent is init (pid
// 1); otherwise detachReporting, takeLock (exit 0 when held),
// installSignalDispositions and reportReady, so the parent exits 0 at once.
void daemonize();
