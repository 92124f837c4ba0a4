#include "file_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

namespace {

TextError fail(TextError kind, const std::string& why, std::string& reason) {
  reason = why;
  return kind;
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
  gzFile file = gzdopen(fd, "rb");
  if (!file) {
    close(fd);
    return fail(TextError::Unreadable, "out of memory", reason);
  }
  gzbuffer(file, 1 << 17);
  const size_t size = static_cast<size_t>(info.st_size);
  text.reserve(size < kMaxStructureBytes ? size + 1 : kMaxStructureBytes);
  constexpr size_t kChunk = 1 << 17;
  for (;;) {
    const size_t at = text.size();
    text.resize(at + kChunk);
    const int got = gzread(file, &text[at], static_cast<unsigned>(kChunk));
    if (got < 0) {
      int code = Z_OK;
      const char* message = gzerror(file, &code);
      reason = code == Z_ERRNO ? std::strerror(errno) : message;
      gzclose(file);
      text.clear();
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
        text.clear();
        return TextError::Unreadable;
      }
      break;
    }
    if (text.size() > kMaxStructureBytes) {
      gzclose(file);
      text.clear();
      return fail(TextError::Unreadable,
                  "more than " + std::to_string(kMaxStructureBytes >> 20) + " MiB of text: not a structure file",
                  reason);
    }
  }
  gzclose(file);
  return TextError::None;
}
