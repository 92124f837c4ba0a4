/*
 * Writes an output under a temporary name beside its final path and renames it when complete. A
 * file goes through openOutputFile, is written, and ends in commitOutputFile or discardOutputFile;
 * both clear temporary, so a later discard does nothing. The names of open temporaries are also
 * kept in fixed slots, from which the signal handler removes them.
 */
#include "output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Temporary files open now, for the signal handler: fixed slots, no
// allocation, read by the handler only through async-signal-safe calls.
constexpr int kSlots = 8;
constexpr size_t kSlotSize = 4096;
char pendingNames[kSlots][kSlotSize];
volatile std::sig_atomic_t pendingUsed[kSlots];

void track(const std::string& name) {
  if (name.size() >= kSlotSize) return;
  for (int k = 0; k < kSlots; ++k)
    if (!pendingUsed[k]) {
      std::memcpy(pendingNames[k], name.c_str(), name.size() + 1);
      // Set only after the name is copied, since the handler unlinks each slot in use.
      pendingUsed[k] = 1;
      return;
    }
}

void untrack(const std::string& name) {
  for (int k = 0; k < kSlots; ++k)
    if (pendingUsed[k] && name == pendingNames[k]) pendingUsed[k] = 0;
}

void removePendingAndDie(int signal) {
  for (int k = 0; k < kSlots; ++k)
    if (pendingUsed[k]) unlink(pendingNames[k]);
  // With the default action back in place, raising the signal again ends the process by that
  // signal.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

void removeOutputFilesOnSignals() {
  for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(s, removePendingAndDie);
}

bool openOutputFile(OutputFile* file, const std::string& path, std::string* error) {
  file->path = path;
  std::vector<char> name(path.begin(), path.end());
  const std::string suffix = ".partial-XXXXXX";
  name.insert(name.end(), suffix.begin(), suffix.end());
  name.push_back('\0');
  // mkstemp writes a unique ending over the X's, so it needs a writable buffer.
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    *error = path + ": cannot create (" + std::strerror(errno) + ")";
    return false;
  }
  // umask can only be read by setting it, so it is put back at once. mkstemp creates the file with
  // mode 0600; with a mask of 022 it becomes 0644.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  file->temporary = name.data();
  track(file->temporary);
  file->stream.open(file->temporary, std::ios::binary | std::ios::trunc);
  if (!file->stream) {
    *error = path + ": cannot write";
    discardOutputFile(file);
    return false;
  }
  return true;
}

bool commitOutputFile(OutputFile* file, std::string* error) {
  // A caller that wrote the file by name may have closed the stream already; then only the rename
  // is left.
  if (file->stream.is_open()) {
    file->stream.flush();
    const bool good = static_cast<bool>(file->stream);
    file->stream.close();
    if (!good) {
      *error = file->path + ": write failed";
      discardOutputFile(file);
      return false;
    }
  }
  if (std::rename(file->temporary.c_str(), file->path.c_str()) != 0) {
    *error = file->path + ": cannot rename into place (" + std::strerror(errno) + ")";
    discardOutputFile(file);
    return false;
  }
  untrack(file->temporary);
  file->temporary.clear();
  return true;
}

void discardOutputFile(OutputFile* file) {
  if (file->stream.is_open()) file->stream.close();
  if (!file->temporary.empty()) {
    std::remove(file->temporary.c_str());
    untrack(file->temporary);
  }
  file->temporary.clear();
}
