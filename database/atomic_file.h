// Files that appear complete or not at all.
#pragma once

#include <cstdio>
#include <string>

#include "path_text.h"

// An anonymous read-write file in dir, removed from the directory at once,
// so that it never outlives the process. nullptr with a reason on failure.
FILE* createScratchFile(const std::string& dir, std::string& error);

// False with a reason when path exists but is not a regular file (a
// directory, a device, a FIFO): a database never takes its place.
bool replaceableByFile(const std::string& path, std::string& error);

// A complete file waiting beside its destination.
struct PendingFile {
  std::string temporary;
  std::string path;
  int slot = -1;  // its place in the list the signal handler removes
};

// Writes head and then the whole content of body to a temporary file beside
// path and flushes it to disk. On failure nothing is left behind.
bool writePending(const std::string& path, const std::string& head, FILE* body, PendingFile& pending,
                  std::string& error);

// A temporary file beside path, open for writing: the caller writes the
// whole content, then finishPending and installPending. nullptr with a
// reason on failure.
FILE* openPending(const std::string& path, PendingFile& pending, std::string& error);

// Flushes file to disk and closes it; on failure removes the pending file.
bool finishPending(FILE* file, PendingFile& pending, std::string& error);

// Renames the pending file to its path; on failure removes it.
bool installPending(PendingFile& pending, std::string& error);

// Removes a pending file that is not to be installed.
void discardPending(PendingFile& pending);

// Makes SIGINT, SIGTERM and SIGHUP remove the pending files before the
// process ends, and makes an over-size write fail with an error instead of
// a signal.
void removeTemporariesOnSignal();
