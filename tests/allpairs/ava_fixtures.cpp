/*
 * Supports tests that compare a command-line aligner with slow, direct calculations. It loads
 * profiles from PDB files, keeps scratch files in a folder removed at normal exit, and runs a
 * command while collecting its output. The full-matrix functions fill every cell from its left,
 * upper and diagonal neighbours, using one shared distance between steps of the two profiles.
 */
#include "ava_fixtures.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "load_pdb.h"

extern char** environ;

namespace {

const float kWidths1[] = {6.1f};
const float kWidths2[] = {5.4f, 14.3f};

// e^y as the toolkit approximates it: the high word of a double set to
// 1512775.3951951857 y + 1072632447 truncated, the low word 0.
double bitExp(double y) {
  // For y = 0 the high word is 1072632447, which gives about 0.971008 rather than 1. y must stay
  // small enough for t to fit an int32.
  const double t = 1512775.3951951857 * y + 1072632447.0;
  // Reached for y below about -709; a negative t would set the sign bit of the result.
  if (t < 0.0) return 0.0;
  const uint64_t bits = static_cast<uint64_t>(static_cast<uint32_t>(static_cast<int32_t>(t))) << 32;
  double out;
  std::memcpy(&out, &bits, sizeof out);
  return out;
}

// Compares the step into i with the step into j, so both must be at least 1. For dim 1, a going 1
// to 2 and b going 1 to 4 gives 2 + 0 + 3 * 2 = 8. The order of the float operations affects the
// rounding, so regrouping them can change the last bits of a score.
float distance(uint32_t dim, const float* a, uint32_t i, const float* b, uint32_t j) {
  float acc = 0.0f;
  for (uint32_t k = 0; k < dim; ++k) {
    const float ai = a[i * dim + k], ap = a[(i - 1) * dim + k];
    const float bj = b[j * dim + k], bp = b[(j - 1) * dim + k];
    const float same = std::fabs(ai - bj);
    const float before = std::fabs(ap - bp);
    const float step = std::fabs((ai - ap) - (bj - bp));
    const float pair = same + before;
    const float weighted = 3.0f * step;
    const float term = weighted + pair;
    acc = acc + term;
  }
  return acc;
}

float largest(float x, float y) { return y > x ? y : x; }

}  // namespace

std::vector<float> pdbProfile(const std::string& path, uint32_t dim) {
  _seq seq = loadPDB(path.c_str(), static_cast<int>(dim), dim == 1 ? kWidths1 : kWidths2);
  // The values are copied out first because the arrays loadPDB returned are freed here with
  // std::free.
  std::vector<float> values(seq.values, seq.values + static_cast<size_t>(seq.length) * dim);
  std::free(seq.values);
  std::free(seq.coords);
  return values;
}

std::string examplePdb(const std::string& name) { return std::string(QEL_EXAMPLES_DIR) + "/" + name; }

namespace {

std::string& scratchDir() {
  static std::string dir;
  return dir;
}

void removeScratchDir() {
  // The error_code overload reports failure without a filesystem exception, which must not escape
  // from an exit handler.
  std::error_code ignored;
  std::filesystem::remove_all(scratchDir(), ignored);
}

}  // namespace

std::string scratchPath(const std::string& name) {
  std::string& dir = scratchDir();
  // The folder is made on the first call only. The static string already exists when the handler
  // is registered, so at exit the handler runs before the string is destroyed.
  if (dir.empty()) {
    std::string pattern = std::string(QEL_BINARY_DIR) + "/ava-test-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    // mkdtemp replaces the X's in place and needs a writable, terminated buffer.
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) std::abort();
    dir = buf.data();
    std::atexit(removeScratchDir);
  }
  return dir + "/" + name;
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

float fullMatrixGlobal(uint32_t dim, const float* a, uint32_t la, const float* b, uint32_t lb, float nu) {
  // With a single point there is no step to compare, and the denominator below would be 0.
  if (la < 2 || lb < 2) return 0.0f;
  std::vector<std::vector<float>> V(la, std::vector<float>(lb, 0.0f));
  for (uint32_t i = 1; i < la; ++i)
    for (uint32_t j = 1; j < lb; ++j) {
      const float y = -(nu * distance(dim, a, i, b, j));
      const float m = static_cast<float>(bitExp(y));
      const float g = m + V[i - 1][j - 1];
      V[i][j] = largest(largest(g, V[i][j - 1]), V[i - 1][j]);
    }
  // Lengths 5 and 10 have 4 and 9 steps, so the corner value is divided by sqrt(36) = 6.
  const float denominator = std::sqrt(static_cast<float>(la - 1) * static_cast<float>(lb - 1));
  return V[la - 1][lb - 1] / denominator;
}

float fullMatrixLocal(uint32_t dim, const float* a, uint32_t la, const float* b, uint32_t lb, float nu, float gap) {
  std::vector<std::vector<float>> V(la, std::vector<float>(lb, 0.0f));
  float best = 0.0f;
  for (uint32_t i = 1; i < la; ++i)
    for (uint32_t j = 1; j < lb; ++j) {
      const float g = (1.0f + V[i - 1][j - 1]) - nu * distance(dim, a, i, b, j);
      // gap is added, so a penalty has to be passed as a negative number.
      const float inA = V[i][j - 1] + gap;
      const float inB = V[i - 1][j] + gap;
      const float top = largest(largest(g, inA), inB);
      // The floor at 0 lets an alignment start at any cell, and best lets it end at any cell.
      V[i][j] = top < 0.0f ? 0.0f : top;
      best = largest(best, V[i][j]);
    }
  return best;
}

std::string scoreText(float score) {
  std::ostringstream out;
  out << score;
  return out.str();
}

RunResult runAvA(const std::vector<std::string>& args) {
  std::vector<std::string> all{QEL_AVA_PATH};
  all.insert(all.end(), args.begin(), args.end());
  return runCommand(all);
}

RunResult runCommand(const std::vector<std::string>& command) {
  std::vector<std::string> all = command;
  std::vector<char*> argv;
  // argv points into the strings of all, which must stay unchanged until the spawn; the command
  // needs at least one element, since argv[0] is the program path.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  if (pipe(fds) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  pid_t pid;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed, or the read loop would never see end of file.
  close(fds[1]);
  RunResult result;
  if (spawned != 0) {
    close(fds[0]);
    // A failed spawn leaves the output empty and the status at -1.
    return result;
  }
  char buf[4096];
  ssize_t got;
  while ((got = read(fds[0], buf, sizeof buf)) > 0) result.out.append(buf, static_cast<size_t>(got));
  close(fds[0]);
  int wstatus = 0;
  // Waiting comes after reading to the end: a child blocked on a full pipe would never exit.
  waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  return result;
}
