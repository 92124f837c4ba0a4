#include "file_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

TextError fail(TextError kind, const std::string& why, std::string& reason) {
  reason = why;
  return kind;
}

std::string tooLarge() {
  return "more than " + std::to_string(kMaxStructureBytes >> 20) + " MiB of text: not a structure file";
}

// A buffer whose growth keeps its bytes and leaves the new ones as they are.
struct RawBuffer {
  std::unique_ptr<char[]> bytes;
  size_t length = 0;
  size_t size() const { return length; }
  char* at(size_t k) { return bytes.get() + k; }
  void resize(size_t n) {
    std::unique_ptr<char[]> grown(new char[n]);
    if (length > 0) std::memcpy(grown.get(), bytes.get(), std::min(length, n));
    bytes = std::move(grown);
    length = n;
  }
};

struct StringBuffer {
  std::string& text;
  size_t size() const { return text.size(); }
  char* at(size_t k) { return &text[k]; }
  void resize(size_t n) { text.resize(n); }
};

// Reads to the end, however the size changed since fstat; closes fd. Leaves
// the buffer larger than what was read; returns the size read in have.
template <class Buffer>
TextError readPlain(int fd, size_t size, Buffer& text, size_t& have, std::string& reason) {
  text.resize(std::min(size, kMaxStructureBytes) + 1);
  have = 0;
  for (;;) {
    if (have == text.size()) {
      if (have > kMaxStructureBytes) {
        close(fd);
        return fail(TextError::Unreadable, tooLarge(), reason);
      }
      text.resize(std::min(2 * have, kMaxStructureBytes + 1));
    }
    const ssize_t got = read(fd, text.at(have), text.size() - have);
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

namespace {

// Opens a regular file for reading; tells whether it holds gzip data.
TextError openRegular(const std::string& path, int& fd, size_t& size, bool& gzip, std::string& reason) {
  fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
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
  gzip = pread(fd, magic, 2, 0) == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
  size = static_cast<size_t>(info.st_size);
  return TextError::None;
}

}  // namespace

TextError readFileText(const std::string& path, std::string& text, std::string& reason) {
  text.clear();
  int fd;
  size_t size;
  bool gzip;
  const TextError opened = openRegular(path, fd, size, gzip, reason);
  if (opened != TextError::None) return opened;
  size_t have = 0;
  StringBuffer buffer{text};
  const TextError result = gzip ? readGzip(fd, text, reason) : readPlain(fd, size, buffer, have, reason);
  if (!gzip) text.resize(have);
  if (result != TextError::None) text.clear();
  return result;
}

TextError readFileText(const std::string& path, FileText& text, std::string& reason) {
  text = FileText();
  int fd;
  size_t size;
  bool gzip;
  const TextError opened = openRegular(path, fd, size, gzip, reason);
  if (opened != TextError::None) return opened;
  if (gzip) {
    const TextError result = readGzip(fd, text.unpacked, reason);
    if (result != TextError::None) text.unpacked.clear();
    return result;
  }
  RawBuffer buffer;
  size_t have = 0;
  const TextError result = readPlain(fd, size, buffer, have, reason);
  if (result != TextError::None) return result;
  *buffer.at(have) = '\0';  // the buffer is always larger than what was read
  text.plain = std::move(buffer.bytes);
  text.plainSize = have;
  return TextError::None;
}

namespace {

bool isGzipMagic(const char* at, size_t left) {
  return left >= 2 && static_cast<unsigned char>(at[0]) == 0x1f && static_cast<unsigned char>(at[1]) == 0x8b;
}

std::string tooLarge(size_t maxText) {
  if (maxText == kMaxStructureBytes) return tooLarge();
  const std::string size = maxText % (1 << 20) == 0 ? std::to_string(maxText >> 20) + " MiB"
                                                     : std::to_string(maxText) + " bytes";
  return "more than " + size + " of text: not a structure file";
}

// Inflates gzip members one after another, as readGzip reads them from a
// file; bytes after the last member that start no member are ignored. Each
// piece of text goes to take(piece, size); false from it stops.
template <typename Take>
TextError inflateMembers(const std::string& bytes, std::string& reason, Take take) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return fail(TextError::Unreadable, "out of memory", reason);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  // Uploads are far below 4 GiB; the rest would read as trailing bytes.
  z.avail_in = static_cast<uInt>(std::min<size_t>(bytes.size(), UINT32_MAX));
  constexpr size_t kChunk = 1 << 16;
  std::unique_ptr<char[]> chunk(new char[kChunk]);
  TextError result = TextError::None;
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(chunk.get());
    z.avail_out = static_cast<uInt>(kChunk);
    const int status = inflate(&z, Z_NO_FLUSH);
    if (!take(chunk.get(), kChunk - z.avail_out)) break;
    if (status == Z_STREAM_END) {
      if (!isGzipMagic(reinterpret_cast<const char*>(z.next_in), z.avail_in)) break;
      inflateReset(&z);
      continue;
    }
    const bool stuck = status == Z_BUF_ERROR || (status == Z_OK && z.avail_in == 0 && z.avail_out != 0);
    if (status != Z_OK || stuck) {
      const std::string why = stuck ? "unexpected end of file" : z.msg ? z.msg : "inflate error";
      result = fail(TextError::Unreadable, "damaged or truncated gzip data (" + why + ")", reason);
      break;
    }
  }
  inflateEnd(&z);
  return result;
}

// The text of gzip bytes, at most maxText of it. A first pass only counts
// (a 10 MB bomb costs no memory to refuse); the second fills a block of
// exactly the size counted.
TextError inflateBytes(const std::string& bytes, std::string& text, std::string& reason, size_t maxText) {
  size_t size = 0;
  bool over = false;
  TextError result = inflateMembers(bytes, reason, [&](const char*, size_t n) {
    size += n;
    over = size > maxText;
    return !over;
  });
  if (result != TextError::None) return result;
  if (over) return fail(TextError::Unreadable, tooLarge(maxText), reason);
  text.reserve(size);
  return inflateMembers(bytes, reason, [&](const char* piece, size_t n) {
    text.append(piece, n);
    return true;
  });
}

}  // namespace

TextError unpackText(const std::string& bytes, std::string& text, std::string& reason, size_t maxText) {
  text.clear();
  maxText = std::min(maxText, kMaxStructureBytes);
  if (!isGzipMagic(bytes.data(), bytes.size())) {
    if (bytes.size() > maxText) return fail(TextError::Unreadable, tooLarge(maxText), reason);
    text = bytes;
    return TextError::None;
  }
  const TextError result = inflateBytes(bytes, text, reason, maxText);
  if (result != TextError::None) text.clear();
  return result;
}
