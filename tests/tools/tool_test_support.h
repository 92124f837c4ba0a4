// Helpers of the tool tests: scratch directories, files, PDB fixtures and
// running the real programs as subprocesses.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "chain.h"

namespace fs = std::filesystem;

// A fresh directory under /tmp, removed with its content at the end.
struct TempDir {
  fs::path path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
void writeGzipFile(const std::string& path, const std::string& bytes);
std::vector<std::string> fileLines(const std::string& path);

// The names lines of entries followed by the identity line qelMkDB ends a
// names file with: size and zlib crc32 of the database file at dbPath.
std::vector<std::string> withIdentity(std::vector<std::string> entries, const std::string& dbPath);

// A PDB "ATOM" C-alpha record line.
std::string caLine(int serial, const char* residueName, int residueNumber, float x, float y, float z);

// PDB text of a chain of n C-alphas on a helix-like path, 3.8 A apart.
std::string chainPdb(int n, uint32_t seed = 1);

struct RunResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string input;                        // standard input
  rlim_t fileSizeLimit = RLIM_INFINITY;     // RLIMIT_FSIZE of the child
  std::string directory;                    // working directory, if not empty
  int timeoutSeconds = 120;
};

RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

// The same in two steps, for a test that acts while the program runs.
struct StartedProgram {
  int pid = -1;
  TempDir* io = nullptr;  // holds the captured streams
  int timeoutSeconds = 120;
};
StartedProgram startProgram(const std::vector<std::string>& argv, const RunOptions& options = {});
RunResult waitProgram(StartedProgram& program);

// Paths of the bundled example structures, in name order.
std::vector<std::string> examplePaths();
