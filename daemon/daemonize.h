// Detaching from the terminal and the single-instance lock "qel.lock".
#pragma once

// Returns at once when the parent is init (pid 1). Otherwise forks (the
// parent exits 0), starts a new session, puts /dev/null on descriptors 0-2,
// sets umask 027, takes the lock on "qel.lock" and writes the pid into it
// (exit 0 when another daemon holds it, 1 when it cannot be opened), ignores
// job-control signals and SIGPIPE and installs signal_handler for SIGHUP and
// SIGTERM.
void daemonize();
