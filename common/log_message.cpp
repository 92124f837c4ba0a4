#include "log_message.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

void log_message(const char* path, const char* message) {
  if (path == nullptr || message == nullptr) return;
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  // One write per line: lines from several threads never mix.
  std::string line(message);
  line += '\n';
  [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
  close(fd);
}
