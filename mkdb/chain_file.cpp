#include "chain_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <istream>
#include <streambuf>

namespace {

// Input buffer over a zlib stream. Ends the input early, with a reason, on a
// read error, a damaged or truncated gzip stream, or an overlong line.
struct GzInput : std::streambuf {
  gzFile file = nullptr;
  char buffer[1 << 16];
  size_t lineLength = 0;
  size_t total = 0;
  std::string error;

  int_type underflow() override {
    if (!error.empty()) return traits_type::eof();
    const int got = gzread(file, buffer, sizeof buffer);
    if (got < 0) {
      int code = Z_OK;
      const char* text = gzerror(file, &code);
      error = code == Z_ERRNO ? std::strerror(errno) : text;
      return traits_type::eof();
    }
    if (got == 0) {
      int code = Z_OK;
      const char* text = gzerror(file, &code);
      // A compressed stream cut short reports end of file with Z_BUF_ERROR.
      if (code != Z_OK) error = std::string("damaged or truncated gzip data (") + text + ")";
      return traits_type::eof();
    }
    total += static_cast<size_t>(got);
    if (total > kMaxPdbBytes) {
      error = "more than " + std::to_string(kMaxPdbBytes >> 20) + " MiB of text: not a PDB entry";
      return traits_type::eof();
    }
    for (int i = 0; i < got; ++i) {
      if (buffer[i] == '\n') {
        lineLength = 0;
      } else if (++lineLength > kMaxPdbLineLength) {
        error = "line longer than " + std::to_string(kMaxPdbLineLength) + " characters: not a PDB file";
        return traits_type::eof();
      }
    }
    setg(buffer, buffer, buffer + got);
    return traits_type::to_int_type(buffer[0]);
  }
};

}  // namespace

bool readChainFile(const std::string& path, std::ostream& msgs, CAlphaChain& chain, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    error = std::strerror(errno);
    close(fd);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? "is a directory" : "not a regular file";
    close(fd);
    return false;
  }
  // Regular files never block; clear the flag that kept a FIFO from hanging open().
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  GzInput input;
  input.file = gzdopen(fd, "rb");
  if (!input.file) {
    close(fd);
    error = "out of memory";
    return false;
  }
  std::istream in(&input);
  chain = readCAlphaChain(in, msgs);
  gzclose(input.file);
  if (!input.error.empty()) {
    error = input.error;
    return false;
  }
  return true;
}
