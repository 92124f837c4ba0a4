#include "file_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

TextError fail(TextError kind, const std::string& why, std::string& reason) {
  reason = why;
  return kind;
}

std::string tooLarge() {
  return "more than " + std::to_string(kMaxStructureBytes >> 20) + " MiB of text: not a structure file";
}

// Reads to the end, however the size changed since fstat; closes fd.
TextError readPlain(int fd, size_t size, std::string& text, std::string& reason) {
  text.resize(std::min(size, kMaxStructureBytes) + 1);
  size_t have = 0;
  for (;;) {
    if (have == text.size()) {
      if (have > kMaxStructureBytes) {
        close(fd);
        return fail(TextError::Unreadable, tooLarge(), reason);
      }
      text.resize(std::min(2 * have, kMaxStructureBytes + 1));
    }
    const ssize_t got = read(fd, &text[have], text.size() - have);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      close(fd);
      return fail(TextError::Unreadable, std::strerror(code), reason);
    }
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  close(fd);
  text.resize(have);
  return TextError::None;
}

// Decompresses a gzip stream (members one after another, as gzip writes them); closes fd.
TextError readGzip(int fd, std::string& text, std::string& reason) {
  gzFile file = gzdopen(fd, "rb");
  if (!file) {
    close(fd);
    return fail(TextError::Unreadable, "out of memory", reason);
  }
  gzbuffer(file, 1 << 16);
  constexpr size_t kChunk = 1 << 16;
  for (;;) {
    const size_t at = text.size();
    text.resize(at + kChunk);
    const int got = gzread(file, &text[at], static_cast<unsigned>(kChunk));
    if (got < 0) {
      int code = Z_OK;
      const char* message = gzerror(file, &code);
      reason = code == Z_ERRNO ? std::strerror(errno) : message;
      gzclose(file);
      return TextError::Unreadable;
    }
    text.resize(at + static_cast<size_t>(got));
    if (got == 0) {
      int code = Z_OK;
      const char* message = gzerror(file, &code);
      // A compressed stream cut short reports its end with Z_BUF_ERROR.
      if (code != Z_OK) {
        reason = std::string("damaged or truncated gzip data (") + message + ")";
        gzclose(file);
        return TextError::Unreadable;
      }
      break;
    }
    if (text.size() > kMaxStructureBytes) {
      gzclose(file);
      return fail(TextError::Unreadable, tooLarge(), reason);
    }
  }
  gzclose(file);
  return TextError::None;
}

}  // namespace

TextError readFileText(const std::string& path, std::string& text, std::string& reason) {
  text.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(TextError::CannotOpen, std::strerror(errno), reason);
  struct stat info;
  if (fstat(fd, &info) != 0) {
    const int code = errno;
    close(fd);
    return fail(TextError::Unreadable, std::strerror(code), reason);
  }
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    return fail(TextError::Unreadable, S_ISDIR(info.st_mode) ? "is a directory" : "not a regular file", reason);
  }
  // Regular files never block; clear the flag that kept a FIFO from hanging open().
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  unsigned char magic[2] = {0, 0};
  const bool gzip = pread(fd, magic, 2, 0) == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
  const TextError result = gzip ? readGzip(fd, text, reason) : readPlain(fd, static_cast<size_t>(info.st_size), text, reason);
  if (result != TextError::None) text.clear();
  return result;
}
