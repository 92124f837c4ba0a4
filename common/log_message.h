// Line-per-call log writer of the service and the device engine.
#pragma once

// The service's log file: start-up, connections, queries and signals.
inline constexpr const char* kDaemonLog = "qel.log";

// Appends message and a newline to the file at path, opening and closing it
// for this one line, in a single append, so that lines logged by several
// threads at once stay whole. A file that cannot be opened loses the message
// silently.
void log_message(const char* path, const char* message);
