#include "output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

bool openOutputFile(OutputFile* file, const std::string& path, std::string* error) {
  file->path = path;
  std::vector<char> name(path.begin(), path.end());
  const std::string suffix = ".partial-XXXXXX";
  name.insert(name.end(), suffix.begin(), suffix.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    *error = path + ": cannot create (" + std::strerror(errno) + ")";
    return false;
  }
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  file->temporary = name.data();
  file->stream.open(file->temporary, std::ios::binary | std::ios::trunc);
  if (!file->stream) {
    *error = path + ": cannot write";
    discardOutputFile(file);
    return false;
  }
  return true;
}

bool commitOutputFile(OutputFile* file, std::string* error) {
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
  file->temporary.clear();
  return true;
}

void discardOutputFile(OutputFile* file) {
  if (file->stream.is_open()) file->stream.close();
  if (!file->temporary.empty()) std::remove(file->temporary.c_str());
  file->temporary.clear();
}
