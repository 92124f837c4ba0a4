// A fresh temporary directory that the test process works in while it lives,
// and small whole-file helpers.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Makes a newly created directory under /tmp the working directory while an object lives, so
// relative paths used by a test land there; the destructor goes back and deletes the tree. The
// working directory belongs to the whole process, so nested objects must end in reverse order of
// creation.
struct ScratchDir {
  std::filesystem::path path;
  std::filesystem::path previous;

  explicit ScratchDir(const std::string& prefix = "qel-test") {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    path = mkdtemp(pattern.data());
    previous = std::filesystem::current_path();
    std::filesystem::current_path(path);
  }
  ~ScratchDir() {
    std::filesystem::current_path(previous);
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
};

inline void writeFile(const std::filesystem::path& file, const std::string& bytes) {
  // A bare name such as "a.txt" has an empty parent path, so "." takes its place.
  std::filesystem::create_directories(file.parent_path().empty() ? "." : file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << bytes;
}

inline std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::vector<std::string> fileLines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
