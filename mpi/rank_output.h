// Where rank 0 writes, and how a rank ends the whole job.
#pragma once

#include <cstdio>
#include <string>

// Standard output unless rank 0 opened a file for --output.
extern std::FILE* rankOutput;

// Points rankOutput at a temporary file beside path, which replaces path
// only through commitRankOutput: an interrupted or failed job leaves a
// previous file as it was. False when it cannot be created.
bool openRankOutput(const std::string& path);

// Flushes the output file to disk and renames it onto its path; false when
// that fails (the temporary file is removed). True at once for standard
// output.
bool commitRankOutput();

// Removes the output file of a job that does not finish; standard output is
// left alone.
void discardRankOutput();

// Writes and flushes all of text; false when that fails.
bool writeAll(const std::string& text);

// Prints "qelAvAMPI: message" on standard error and aborts every rank with
// status 2.
[[noreturn]] void abortJob(const std::string& message);
