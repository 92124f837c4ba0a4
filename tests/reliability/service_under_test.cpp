/*
 * Runs the real daemon in a scratch directory and works out on the host what it must answer, so
 * that tests can compare the two. The example chains are loaded once and feed both sides:
 * ServiceDir writes their profiles as the database, and expectedAnswer scores the same profiles in
 * the same order, so an index names the same chain in both. Daemon::start needs a prepared
 * directory and records its port in activePort, which connectToService reads, so clients can
 * connect only after a start.
 */
#include "service_under_test.h"
#include "service_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "db_format.h"
#include "divide_by_avg.h"
#include "laplace_seq.h"
#include "chain_of_file.h"
#include "score_only.h"

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point after(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

void nap(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The port of the daemon started last.
int activePort = 0;

// Three coordinates per residue become two profile values, so 300 floats give n = 100 and a
// profile of 200. The averaging then works in place on what laplaceSeq wrote.
std::vector<float> normalisedProfile(const std::vector<float>& xyz) {
  const uint32_t n = static_cast<uint32_t>(xyz.size() / 3);
  std::vector<float> profile(2 * size_t{n});
  laplaceSeq(xyz.data(), n, profile.data());
  divideByAvg(2, profile.data(), 0, n);
  return profile;
}

// Parent pid of pid from /proc, 0 when it cannot be read.
pid_t parentOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  // The command name stands in parentheses and may itself hold spaces or a ')', so fields are
  // counted from the last one: "42 (a) b) S 7" leaves " S 7", hence parent 7. An unreadable file
  // leaves text empty and ends in the 0 below.
  const size_t nameEnd = text.rfind(')');
  if (nameEnd == std::string::npos) return 0;
  std::istringstream fields(text.substr(nameEnd + 1));
  std::string state;
  long parent = 0;
  fields >> state >> parent;
  return static_cast<pid_t>(parent);
}

}  // namespace

const std::vector<ExampleChain>& exampleChains() {
  // Initialised on the first call only; the language makes concurrent first calls wait for it, so
  // client threads may share the result.
  static const std::vector<ExampleChain> chains = [] {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(QEL_EXAMPLES_DIR))
      if (entry.path().extension() == ".pdb") files.push_back(entry.path());
    // Directory iteration has no defined order; sorting fixes the index of each chain, which
    // database and expected answers both depend on.
    std::sort(files.begin(), files.end());
    std::vector<ExampleChain> loaded;
    for (const auto& file : files) {
      const StructureChain chain = chainOfFile(file);
      ExampleChain example{file.filename().string(), {}, {}};
      for (const _point& p : chain.points) example.xyz.insert(example.xyz.end(), {p.x, p.y, p.z});
      example.profile = normalisedProfile(example.xyz);
      loaded.push_back(example);
    }
    return loaded;
  }();
  return chains;
}

ServiceDir::ServiceDir() {
  // mkdtemp overwrites the X's in place, so this must be a writable array, not a pointer to a
  // literal.
  char pattern[] = "/tmp/qel-reliability-XXXXXX";
  path = mkdtemp(pattern);
  std::vector<std::vector<float>> profiles;
  for (const ExampleChain& c : exampleChains()) profiles.push_back(c.profile);
  // The temporary stream closes at the end of this statement, so the database is flushed before a
  // daemon can open it.
  std::ofstream(path / "qel-sw.db", std::ios::binary) << encodeSearchDb(profiles);
  std::filesystem::copy_file(std::filesystem::path(QEL_SOURCE_DIR) / "engine" / "QEL.cl", path / "QEL.cl");
}

ServiceDir::~ServiceDir() {
  // Selects the overload that reports errors instead of throwing, since a destructor must not
  // throw.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::vector<std::string> ServiceDir::logLines() const {
  std::vector<std::string> lines;
  std::ifstream in(path / "qel.log");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<Ranked> expectedAnswer(const std::vector<float>& queryXyz, uint32_t resultCount) {
  const std::vector<float> query = normalisedProfile(queryXyz);
  const int32_t queryLength = static_cast<int32_t>(query.size() / 2);
  std::vector<Ranked> ranked;
  const auto& chains = exampleChains();
  for (uint32_t k = 0; k < chains.size(); ++k) {
    const std::vector<float>& target = chains[k].profile;
    ranked.push_back({k, sw(2, target.data(), query.data(), 0, static_cast<uint32_t>(target.size() / 2), 0,
                            queryLength, 0.41f, -0.5f)});
  }
  // Stability keeps chains of equal score in ascending index order.
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) { return a.score > b.score; });
  // Cuts or pads: with 6 chains, a count of 3 keeps the best three, while 8 adds two filler slots.
  ranked.resize(resultCount, Ranked{0xffffffffu, -std::numeric_limits<float>::infinity()});
  return ranked;
}

std::vector<Ranked> parseAnswer(const std::string& bytes) {
  std::vector<Ranked> entries(bytes.size() / 8);
  for (size_t k = 0; k < entries.size(); ++k) {
    std::memcpy(&entries[k].index, bytes.data() + 8 * k, 4);
    std::memcpy(&entries[k].score, bytes.data() + 8 * k + 4, 4);
  }
  return entries;
}

bool sameAnswer(const std::vector<Ranked>& want, const std::string& got, std::string* why) {
  // Checked first so that entries has exactly as many elements as want and the loop stays in
  // range.
  if (got.size() != 8 * want.size()) {
    *why = "response of " + std::to_string(got.size()) + " bytes, want " + std::to_string(8 * want.size());
    return false;
  }
  const std::vector<Ranked> entries = parseAnswer(got);
  for (size_t k = 0; k < want.size(); ++k) {
    // The equality test is what accepts filler slots: -infinity minus -infinity is NaN, which
    // would fail the tolerance.
    const float a = entries[k].score, b = want[k].score;
    // Same index and the score within a few units in the last place.
    const bool scoreOk = a == b || (std::isfinite(a) && std::isfinite(b) && std::fabs(a - b) <= 4e-6f * std::fabs(b));
    if (entries[k].index != want[k].index || !scoreOk) {
      std::ostringstream text;
      text << "rank " << k << ": got {" << entries[k].index << ", " << a << "}, want {" << want[k].index << ", " << b
           << "}";
      *why = text.str();
      return false;
    }
  }
  return true;
}

// Three 4-byte header words, then the raw floats: 10 residues make 12 + 120 = 132 bytes.
// queryLength is not checked against xyz, so callers can build requests whose header and body
// disagree.
std::string requestBytes(uint32_t resultCount, uint32_t queryLength, int32_t kernelParam,
                         const std::vector<float>& xyz) {
  std::string bytes(12 + xyz.size() * sizeof(float), '\0');
  std::memcpy(&bytes[0], &resultCount, 4);
  std::memcpy(&bytes[4], &queryLength, 4);
  std::memcpy(&bytes[8], &kernelParam, 4);
  if (!xyz.empty()) std::memcpy(&bytes[12], xyz.data(), xyz.size() * sizeof(float));
  return bytes;
}


// Expects a Daemon whose pid is still 0, since the search for the daemon's pid runs only then. One
// deadline covers both that search and the wait for the port.
bool Daemon::start(const std::filesystem::path& dir, const std::vector<std::string>& prefix, double startSeconds,
                   bool freshKernelCache) {
  // A port of its own (--port): no other test or daemon is in the way.
  port = freeTcpPort();
  activePort = port;
  // Makes orphaned descendants children of this process rather than of init; it must be set before
  // the starter exits, or waitpid could not collect the daemon's status.
  prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  std::error_code ignored;
  // A leftover lock file could name an earlier process.
  std::filesystem::remove(dir / "qel.lock", ignored);
  std::vector<std::string> command = prefix;
  command.push_back(QEL_SRV_PATH);
  command.push_back("--port");
  command.push_back(std::to_string(port));
  const pid_t starter = fork();
  if (starter == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (freshKernelCache) {
      std::filesystem::create_directory(dir / "pocl-cache", ignored);
      setenv("POCL_CACHE_DIR", (dir / "pocl-cache").c_str(), 1);
    }
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (starter < 0) return false;
  int status = 0;
  if (waitpid(starter, &status, 0) != starter || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;

  // The detached daemon names itself in qel.lock and, with its parent gone,
  // is now a child of this process.
  const auto end = after(startSeconds);
  while (pid == 0 && Clock::now() < end) {
    std::ifstream lock(dir / "qel.lock");
    long named = 0;
    if (lock >> named && named > 0 && parentOf(static_cast<pid_t>(named)) == getpid())
      pid = static_cast<pid_t>(named);
    else
      nap(20);
  }
  if (pid == 0) return false;
  // The lock file may appear before the port is open; checking running() ends the wait early if
  // the daemon dies meanwhile.
  while (!portListening(port)) {
    if (!running() || Clock::now() > end) return false;
    nap(20);
  }
  return true;
}

bool Daemon::running() {
  if (pid <= 0) return false;
  if (exitStatus != -1) return false;
  int status = 0;
  const pid_t got = waitpid(pid, &status, WNOHANG);
  if (got == pid) {
    exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The negative pid marks the end even after a death by signal, where exitStatus stays -1, and
    // keeps signal() from hitting a process that reuses the number.
    pid = -pid;  // ended and reaped
    return false;
  }
  return got == 0;
}

// The guard matters because kill treats 0 and negative pids as process groups.
bool Daemon::signal(int signum) { return pid > 0 && kill(pid, signum) == 0; }

bool Daemon::waitForEnd(double seconds) {
  const auto end = after(seconds);
  while (running()) {
    if (Clock::now() > end) return false;
    nap(10);
  }
  return true;
}

// May be called repeatedly: once the daemon has ended, it just returns the stored status, so the
// destructor can follow an explicit stop.
int Daemon::stop(double seconds) {
  if (running()) {
    kill(pid, SIGTERM);
    if (!waitForEnd(seconds)) {
      kill(pid, SIGKILL);
      waitForEnd(30.0);
      return -1;
    }
  }
  return exitStatus;
}

Daemon::~Daemon() {
  stop();
}

int connectToService(double seconds) {
  const auto end = after(seconds);
  for (;;) {
    // Non-blocking, so connect returns at once and poll limits the wait to 250 ms.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(activePort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A full listen backlog drops the SYN, and the kernel's retries back off
    // to many seconds; a fresh attempt every quarter second keeps waits short.
    bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (!connected && errno == EINPROGRESS) {
      pollfd watched = {fd, POLLOUT, 0};
      int error = 0;
      socklen_t size = sizeof error;
      // A failed connect also wakes poll, so SO_ERROR decides whether the connection stands.
      connected = poll(&watched, 1, 250) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
                  error == 0;
    }
    if (connected) {
      // Callers receive an ordinary blocking socket.
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    close(fd);
    // Tested only after a failed attempt, so even zero seconds allows one try.
    if (Clock::now() > end) return -1;
    nap(20);
  }
}

