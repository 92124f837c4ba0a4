/*
 * Picks the page directories from the running program's location, falling back to the built-in
 * paths when no installed static directory is found there.
 */
#include "page_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace {

bool isDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string programDirectory() {
  char buffer[PATH_MAX];
  // readlink adds no terminating zero; the returned length bounds the string.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  const std::string path(buffer, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

}  // namespace

PageFiles findPageFiles(const std::string& installedDir, const std::string& builtStatic,
                        const std::string& builtLib) {
  const std::string programDir = programDirectory();
  if (!programDir.empty()) {
    const std::string share = programDir + "/" + installedDir;
    // Only static is tested; lib is taken along with it.
    if (isDirectory(share + "/static")) return PageFiles{share + "/static", share + "/lib"};
  }
  return PageFiles{builtStatic, builtLib};
}
