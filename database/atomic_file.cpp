/*
 * Writes a new file under a temporary name in the destination's directory, flushes it to disk and
 * then renames it over the destination, so that readers find either the old content or the whole
 * new one. A PendingFile carries the two names through the steps: openPending, the caller's
 * writes, finishPending, installPending, with writePending covering all but the last. Temporary
 * names are also kept in a fixed table shared with the signal handler, which unlinks them when the
 * process is killed halfway.
 */
#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

namespace {

// Pending files, for the signal handler.
constexpr int kSlots = 8;
// Fixed arrays rather than strings, because the handler may interrupt the program anywhere and
// must not allocate memory or take locks.
char gTemporary[kSlots][4096];
volatile sig_atomic_t gUsed[kSlots];

// After the clean-up the signal is raised again under its default action, so the parent process
// sees a death by that signal and not a normal exit.
void removeTemporariesAndDie(int signal) {
  for (int i = 0; i < kSlots; ++i)
    if (gUsed[i]) unlink(gTemporary[i]);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

int remember(const std::string& temporary) {
  if (temporary.size() >= sizeof gTemporary[0]) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (gUsed[i]) continue;
    // The name is copied before the flag is set, since the handler unlinks whatever a flagged slot
    // holds. The size check above leaves room for the closing NUL.
    std::memcpy(gTemporary[i], temporary.c_str(), temporary.size() + 1);
    gUsed[i] = 1;
    return i;
  }
  return -1;
}

void forget(PendingFile& pending) {
  if (pending.slot >= 0) gUsed[pending.slot] = 0;
  pending.slot = -1;
}

std::string baseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates a new file "dir/.base.PID.N.tmp" that did not exist before.
int createFresh(const std::string& dir, const std::string& base, int flags, std::string& created,
                std::string& error) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    created = dir + "/." + base + "." + std::to_string(getpid()) + "." + std::to_string(counter++) + ".tmp";
    // O_EXCL makes open fail with EEXIST on a name that is already there, perhaps left by an
    // earlier process with the same PID; the next attempt then uses the next counter value. Mode
    // 0666 is cut down by the umask, as for an ordinary new file.
    const int fd = open(created.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) {
      error = "cannot create a file in " + dir + ": " + std::strerror(errno);
      return -1;
    }
  }
  error = "cannot create a temporary file in " + dir;
  return -1;
}

bool writeAll(int fd, const char* data, size_t size, std::string& error) {
  while (size > 0) {
    const ssize_t wrote = write(fd, data, size);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      return false;
    }
    data += wrote;
    size -= static_cast<size_t>(wrote);
  }
  return true;
}

bool copyBody(FILE* body, int fd, std::string& error) {
  if (std::fflush(body) != 0 || std::fseek(body, 0, SEEK_SET) != 0) {
    error = std::string("cannot read back the entries: ") + std::strerror(errno);
    return false;
  }
  std::vector<char> chunk(1 << 20);
  for (;;) {
    const size_t got = std::fread(chunk.data(), 1, chunk.size(), body);
    if (got > 0 && !writeAll(fd, chunk.data(), got, error)) return false;
    // A short read means end of file or an error, and ferror below tells them apart. A body of
    // exactly 1 MiB takes a second read of 0 bytes.
    if (got < chunk.size()) break;
  }
  if (std::ferror(body)) {
    error = "cannot read back the entries";
    return false;
  }
  return true;
}

}  // namespace

// stat follows symbolic links, so a link to a regular file passes. A path that does not exist
// passes as well.
bool replaceableByFile(const std::string& path, std::string& error) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return true;
    error = std::strerror(errno);
    return false;
  }
  if (S_ISREG(info.st_mode)) return true;
  error = S_ISDIR(info.st_mode) ? "is a directory" : "is not a regular file";
  return false;
}

FILE* createScratchFile(const std::string& dir, std::string& error) {
  std::string created;
  const int fd = createFresh(dir, "scratch", O_RDWR, created, error);
  if (fd < 0) return nullptr;
  unlink(created.c_str());
  FILE* file = fdopen(fd, "w+b");
  if (!file) {
    error = std::strerror(errno);
    close(fd);
  }
  return file;
}

FILE* openPending(const std::string& path, PendingFile& pending, std::string& error) {
  pending.path = path;
  const int fd = createFresh(directoryOf(path), baseOf(path), O_WRONLY, pending.temporary, error);
  if (fd < 0) return nullptr;
  // The slot is -1 when the table is full or the name too long. The file remains usable, but the
  // signal handler will not remove it.
  pending.slot = remember(pending.temporary);
  FILE* file = fdopen(fd, "wb");
  if (!file) {
    error = std::strerror(errno);
    close(fd);
    discardPending(pending);
  }
  return file;
}

// The stream is closed on every path, so the caller must not touch file afterwards. The data is
// synced before any rename, and a failing fclose does not replace an earlier error.
bool finishPending(FILE* file, PendingFile& pending, std::string& error) {
  bool ok = std::fflush(file) == 0 && !std::ferror(file) && fsync(fileno(file)) == 0;
  if (!ok) error = std::strerror(errno);
  if (std::fclose(file) != 0 && ok) {
    error = std::strerror(errno);
    ok = false;
  }
  if (!ok) discardPending(pending);
  return ok;
}

bool writePending(const std::string& path, const std::string& head, FILE* body, PendingFile& pending,
                  std::string& error) {
  FILE* file = openPending(path, pending, error);
  if (!file) return false;
  // Both parts go straight to the descriptor, past the stream's buffer. Mixing in fwrite calls
  // could put the bytes out of order.
  const bool ok = writeAll(fileno(file), head.data(), head.size(), error) && copyBody(body, fileno(file), error);
  if (!ok) {
    std::fclose(file);
    discardPending(pending);
    return false;
  }
  return finishPending(file, pending, error);
}

bool installPending(PendingFile& pending, std::string& error) {
  if (std::rename(pending.temporary.c_str(), pending.path.c_str()) != 0) {
    error = "cannot rename into place: " + std::string(std::strerror(errno));
    discardPending(pending);
    return false;
  }
  forget(pending);
  pending.temporary.clear();
  // Make the rename itself durable.
  const int dirFd = open(directoryOf(pending.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failures here are not reported, as the new file is already in place.
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return true;
}

void discardPending(PendingFile& pending) {
  // The file is unlinked before its slot is freed, so a signal in between still finds the name.
  // With an empty name, as after installPending, nothing is removed.
  if (!pending.temporary.empty()) unlink(pending.temporary.c_str());
  forget(pending);
  pending.temporary.clear();
}

void removeTemporariesOnSignal() {
  std::signal(SIGINT, removeTemporariesAndDie);
  std::signal(SIGTERM, removeTemporariesAndDie);
  std::signal(SIGHUP, removeTemporariesAndDie);
  std::signal(SIGXFSZ, SIG_IGN);
}
