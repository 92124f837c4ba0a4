/*
 * Gives the tool tests scratch directories, file reading and writing, synthetic PDB chains and a
 * way to run a program and collect its result. A run goes through files: startProgram writes the
 * input to a new scratch directory and forks a child with its standard streams redirected there,
 * and waitProgram reaps the child, reads the output back and deletes the directory. Each started
 * program therefore needs exactly one wait, which runProgram does at once.
 */
#include "tool_test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#ifndef QEL_EXAMPLES_DIR
#error "QEL_EXAMPLES_DIR must be defined"
#endif

TempDir::TempDir() {
  // A writable array, because mkdtemp replaces the X characters in place with the name it chose.
  char pattern[] = "/tmp/qel-tools-test-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

TempDir::~TempDir() {
  // With an error code remove_all reports failures there instead of throwing, which a destructor
  // must not do.
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

void writeGzipFile(const std::string& path, const std::string& bytes) {
  gzFile file = gzopen(path.c_str(), "wb");
  gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size()));
  gzclose(file);
}

std::vector<std::string> fileLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// PDB is read by column, so the widths matter: the line has 78 characters, with the coordinates in
// columns 31 to 54. No newline is added.
std::string caLine(int serial, const char* residueName, int residueNumber, float x, float y, float z) {
  char line[96];
  std::snprintf(line, sizeof line, "ATOM  %5d  CA  %3s A%4d    %8.3f%8.3f%8.3f  1.00  0.00           C",
                serial, residueName, residueNumber, x, y, z);
  return line;
}

// The seed fixes the jitter, which moves x and y only. Without it neighbours are sqrt(3.52^2 +
// 1.5^2), about 3.8 A, apart, as in a real chain.
std::string chainPdb(int n, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
  std::string text = "HEADER    TEST CHAIN\n";
  for (int i = 0; i < n; ++i) {
    // Helix of radius 2.3 A, rise 1.5 A, 100 degrees per residue: 3.8 A steps.
    const float angle = 1.745f * static_cast<float>(i);
    text += caLine(i + 1, "ALA", i + 1, 2.3f * std::cos(angle) + jitter(random),
                   2.3f * std::sin(angle) + jitter(random), 1.5f * static_cast<float>(i)) +
            "\n";
  }
  return text + "TER\nEND\n";
}

StartedProgram startProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  StartedProgram program;
  program.io = new TempDir;
  program.timeoutSeconds = options.timeoutSeconds;
  const std::string in = *program.io / "in", out = *program.io / "out", err = *program.io / "err";
  writeFile(in, options.input);
  const pid_t pid = fork();
  if (pid == 0) {
    const int inFd = open(in.c_str(), O_RDONLY);
    const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(inFd, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    // The limit also covers the captured stdout and stderr, since they are ordinary files.
    if (options.fileSizeLimit != RLIM_INFINITY) {
      rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Done after the streams are opened. A relative program path is looked up from the new
    // directory.
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Returns only on failure. _exit then ends the child without running the test process's exit
    // handlers or flushing its copied buffers.
    execv(args[0], args.data());
    _exit(127);
  }
  program.pid = pid;
  return program;
}

RunResult waitProgram(StartedProgram& program) {
  RunResult result;
  int status = 0;
  // Polls every 5 ms so that a hung program can be killed at the deadline. The second waitpid
  // blocks until the killed child is reaped.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(program.timeoutSeconds);
  for (;;) {
    const pid_t done = waitpid(program.pid, &status, WNOHANG);
    if (done == program.pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(program.pid, SIGKILL);
      waitpid(program.pid, &status, 0);
      ADD_FAILURE() << "killed after " << program.timeoutSeconds << " s";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Death by signal is reported the way shells do it: SIGKILL, 9, becomes 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = readFile(*program.io / "out");
  result.err = readFile(*program.io / "err");
  // Removes the directory, so both outputs have to be read before this.
  delete program.io;
  program.io = nullptr;
  // Under the sanitizer build a report in the child fails the test whatever
  // exit status the test expects.
  if (result.err.find("Sanitizer") != std::string::npos || result.err.find("runtime error:") != std::string::npos)
    ADD_FAILURE() << "the program reported:\n" << result.err;
  return result;
}

RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  StartedProgram program = startProgram(argv, options);
  return waitProgram(program);
}

std::vector<std::string> examplePaths() {
  std::vector<std::string> paths;
  for (const auto& entry : fs::directory_iterator(QEL_EXAMPLES_DIR)) paths.push_back(entry.path().string());
  // Directory order is unspecified; sorting keeps entry numbers the same between runs.
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Computes the identity line from the file on disk, so the database must be completely written
// before the call.
std::vector<std::string> withIdentity(std::vector<std::string> entries, const std::string& dbPath) {
  const std::string bytes = readFile(dbPath);
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
  char line[64];
  std::snprintf(line, sizeof line, "#qel-db\tsize=%zu\tcrc32=%08lx", bytes.size(), static_cast<unsigned long>(crc));
  entries.push_back(line);
  return entries;
}
