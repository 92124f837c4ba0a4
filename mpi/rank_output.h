// Where rank 0 writes, and how a rank ends the whole job.
#pragma once

#include <cstdio>
#include <string>

// Standard output unless rank 0 opened a file for --output.
extern std::FILE* rankOutput;

// Writes and flushes all of text; false when that fails.
bool writeAll(const std::string& text);

// Prints "qelAvAMPI: message" on standard error and aborts every rank with
// status 2.
[[noreturn]] void abortJob(const std::string& message);
