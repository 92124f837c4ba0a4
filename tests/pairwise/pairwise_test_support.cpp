/*
 * Builds small PDB inputs and runs qelOvO on its arguments in a child process, returning its exit
 * status and both output streams. Tests write their inputs into a scratch directory that is
 * deleted with its object, so the paths it returns are valid only while that object lives. A run
 * uses a scratch directory of its own: the child's streams are redirected to files there, which
 * are read back once the child has ended and before the directory goes.
 */
#include "pairwise_test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  char pattern[] = "/tmp/qel-pairwise-test-XXXXXX";
  // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable array
  // and not a string literal.
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The overload with an error code does not throw on a failed removal, which matters in a
  // destructor.
  fs::remove_all(path, ignored);
}

std::string ScratchDir::write(const std::string& name, const std::string& text) const {
  const std::string file = path + "/" + name;
  std::ofstream out(file, std::ios::binary);
  out << text;
  return file;
}

std::string pdbLine(const char* record, const char* atomField, const char* residueName, int residueNumber,
                    float x, float y, float z, char altLoc, char insertion, char chain) {
  char line[128];
  // The residue number doubles as the atom serial number. The widths are minimums: a residue
  // number above 9999 or a coordinate needing more than 8 characters would push the later columns
  // out of place. No newline is added.
  std::snprintf(line, sizeof line, "%-6s%5d %-4s%c%3s %c%4d%c   %8.3f%8.3f%8.3f  1.00  0.00           C  ",
                record, residueNumber, atomField, altLoc, residueName, chain, residueNumber, insertion, x, y,
                z);
  return line;
}

std::string caLine(const char* residueName, int residueNumber, float x, float y, float z) {
  return pdbLine("ATOM", " CA ", residueName, residueNumber, x, y, z);
}

std::string helixPdb(int n) {
  std::string text = "HEADER    TEST HELIX\n";
  for (int i = 0; i < n; ++i) {
    // Radius 2.3 A, rise 1.5 A, 100 degrees per residue: about 3.8 A steps.
    const float angle = 1.745f * static_cast<float>(i);
    // The wraps keep long chains within their columns: residue numbers restart at 0 after 9999,
    // and z returns to 0 at residue 6000, where 1.5 * 6000 reaches 9000.
    text += caLine("ALA", i % 10000, 2.3f * std::cos(angle), 2.3f * std::sin(angle),
                   std::fmod(1.5f * static_cast<float>(i), 9000.0f)) +
            "\n";
  }
  return text + "TER\nEND\n";
}

namespace {

// A file that cannot be opened gives an empty string, not an error.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

ProgramRun runQelOvO(const std::vector<std::string>& args, rlim_t addressSpace) {
  ScratchDir scratch;
  const std::string outPath = scratch.path + "/stdout", errPath = scratch.path + "/stderr";
  const std::string program = std::string(QEL_BINARY_DIR) + "/pairwise/qelOvO";
  // The array holds pointers into program and args, which therefore must not change before execv.
  // It ends with a null pointer, as execv requires.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  ProgramRun run;
  const pid_t pid = fork();
  // A failed fork leaves the status at -1, which no finished child can give.
  if (pid < 0) return run;
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit skips the exit handlers and stream buffers that the child has inherited from the test
    // process. 126 stands for a failed redirection and 127, below, for a failed execv.
    if (out < 0 || err < 0) _exit(126);
    dup2(out, 1);
    dup2(err, 2);
    // Set in the child, so the test process keeps its own limit; the limit stays in force across
    // execv.
    if (addressSpace != RLIM_INFINITY) {
      const rlimit limit{addressSpace, addressSpace};
      setrlimit(RLIMIT_AS, &limit);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  // A signal can interrupt the wait before the child has ended, so it is repeated.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = slurp(outPath);
  run.err = slurp(errPath);
  return run;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> examplePaths() {
  std::vector<std::string> paths;
  for (const auto& entry : fs::directory_iterator(QEL_EXAMPLES_DIR))
    if (entry.path().extension() == ".pdb") paths.push_back(entry.path().string());
  // Directory iteration has no specified order, so sorting makes the result repeatable.
  std::sort(paths.begin(), paths.end());
  return paths;
}
