// Signals of the daemon: the handler only records them and wakes the service
// loop, which acts on them between connections.
#pragma once

// Records SIGHUP and SIGTERM (others are ignored) and writes a byte to the
// wake-up pipe, if it exists. Async-signal-safe.
void signal_handler(int signum);

// Creates the wake-up pipe; false when it cannot be made.
bool openWakePipe();

// Read end of the wake-up pipe, readable while a signal waits to be acted
// on; -1 before openWakePipe.
int wakeFd();

// Empties the wake-up pipe. Call before taking the pending signal.
void drainWakePipe();

// Which recorded signal to act on now, clearing it: SIGTERM before SIGHUP,
// 0 for none.
int takePendingSignal();
