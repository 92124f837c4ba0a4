/*
 * Expands the command line's inputs and list files into one flat list of paths, whose order is the
 * order of the calls. Both public functions append to paths and may leave earlier additions there
 * when they fail.
 */
#include "input_paths.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool addDirectory(const std::string& dir, std::vector<std::string>& paths, std::string& error) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    error = dir + ": " + ec.message();
    return false;
  }
  std::vector<std::string> names;
  // A failed increment(ec) makes the iterator equal to the end, so the loop stops and the error is
  // picked up after it.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::error_code statError;
    // If the status cannot be read, the name is kept and the problem is left to whoever reads the
    // file.
    if (fs::is_directory(it->status(statError))) continue;
    names.push_back(name);
  }
  if (ec) {
    error = dir + ": " + ec.message();
    return false;
  }
  // Directory iteration has no specified order; sorting makes the entry order repeatable.
  std::sort(names.begin(), names.end());
  const std::string prefix = dir.back() == '/' ? dir : dir + "/";
  for (const auto& name : names) paths.push_back(prefix + name);
  return true;
}

}  // namespace

bool addInput(const std::string& input, std::vector<std::string>& paths, std::string& error) {
  if (input.empty()) {
    error = "empty input name";
    return false;
  }
  std::error_code ec;
  // A missing path is not a directory either, so it is added without an error here.
  if (fs::is_directory(input, ec)) return addDirectory(input, paths, error);
  paths.push_back(input);
  return true;
}

bool addListedInputs(const std::string& listFile, std::vector<std::string>& paths, std::string& error) {
  std::ifstream file;
  if (listFile != "-") {
    file.open(listFile);
    if (!file) {
      error = listFile + ": cannot open the list file";
      return false;
    }
  }
  std::istream& in = listFile == "-" ? std::cin : file;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (!addInput(line, paths, error)) return false;
  }
  if (in.bad()) {
    error = listFile + ": read error";
    return false;
  }
  return true;
}
