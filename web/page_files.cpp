/*
 * Builds the page and library directories from the running program's own location, found through
 * the /proc/self/exe link.
 */
#include "page_files.h"

#include <unistd.h>

#include <climits>

namespace {

std::string programDirectory() {
  char buffer[PATH_MAX];
  // readlink adds no terminating zero, so its count n bounds the string.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  const std::string path(buffer, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

}  // namespace

PageFiles findPageFiles(const std::string& installedDir) {
  const std::string share = programDirectory() + "/" + installedDir;
  return PageFiles{share + "/static", share + "/lib"};
}
