/*
 * Starts qelSrv in a forked child, finds the daemon it leaves behind, and signals, watches and
 * queries that daemon. A start first makes this process the subreaper, then forks and execs, waits
 * for the started process, and polls qel.lock and /proc until the daemon appears as a child of
 * this process. The waits on processes, the port and the log are polling loops with a steady-clock
 * limit, and a timeout shows in their return value. RunningDaemon and PortDaemon tie start and
 * stop to an object's lifetime; the second also keeps what the start printed. The client functions
 * open a loopback connection, send a request in pieces and read until the peer closes.
 */
#include "daemon_process.h"
#include "service_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadline(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

void nap() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

// In a child about to exec qelSrv: its stderr may be /dev/null, so
// sanitizer reports go to files in dir instead.
void reportSanitizersInto(const std::filesystem::path& dir) {
  // The sanitizer runtime adds the process id to log_path, so each process writes a file of its
  // own; sanitizerReports therefore matches by prefix.
  const std::string reports = "log_path=" + (dir / "sanitizer").string();
  const char* asan = getenv("ASAN_OPTIONS");
  const char* ubsan = getenv("UBSAN_OPTIONS");
  setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":" + reports).c_str(), 1);
  setenv("UBSAN_OPTIONS", (std::string(ubsan ? ubsan : "") + ":" + reports).c_str(), 1);
}

}  // namespace

void becomeSubreaper() { prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }

int runQelSrv(const std::filesystem::path& dir, int port) {
  // Has to precede the fork, so that the daemon is handed to this process however soon its parent
  // exits.
  becomeSubreaper();
  const std::string portText = std::to_string(port);
  const pid_t child = fork();
  if (child == 0) {
    // _exit skips the exit handlers and stdio buffers copied from the test process. A failed chdir
    // or exec shows up as status 127, not as -1.
    if (chdir(dir.c_str()) != 0) _exit(127);
    reportSanitizersInto(dir);
    execl(QEL_SRV_PATH, "qelSrv", "--port", portText.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (child < 0) return -1;
  return waitForExit(child, 30.0);
}

std::string sanitizerReports(const std::filesystem::path& dir) {
  std::string reports;
  std::error_code error;
  // With the error code, a directory that cannot be opened gives an empty loop instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    if (entry.path().filename().string().rfind("sanitizer", 0) != 0) continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    // A list of the suppressions used is no report.
    const std::string report = text.str();
    if (report.find("ERROR") != std::string::npos || report.find("runtime error") != std::string::npos)
      reports += report;
  }
  return reports;
}

bool waitUntilListening(int port, double seconds) {
  const auto end = deadline(seconds);
  do {
    if (portListening(port)) return true;
    nap();
  } while (Clock::now() < end);
  return false;
}

pid_t lockedPid(const std::filesystem::path& dir) {
  std::ifstream in(dir / "qel.lock");
  // Reading stops at the newline, so text left behind by a longer earlier pid does not get into
  // the number.
  long pid = 0;
  in >> pid;
  return static_cast<pid_t>(pid);
}

int waitForExit(pid_t pid, double seconds) {
  const auto end = deadline(seconds);
  do {
    int status = 0;
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // ECHILD ends the wait at once: pid is not a child of this process or has already been reaped,
    // so its status can be fetched only once.
    if (got < 0 && errno != EINTR) return -1;
    nap();
  } while (Clock::now() < end);
  return -1;
}

bool isRunning(pid_t pid) {
  // kill with 0 or a negative pid addresses process groups, so such values must not reach it.
  if (pid <= 0) return false;
  // Zeroed because si_pid tells whether a child has ended. WNOWAIT leaves that child unreaped, so
  // waitForExit can still collect its status.
  siginfo_t info = {};
  // A child that has ended but is not reaped yet counts as gone.
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
    return false;
  return kill(pid, 0) == 0;
}

int terminate(pid_t pid, double seconds) {
  if (pid <= 0) return -1;
  kill(pid, SIGTERM);
  const int status = waitForExit(pid, seconds);
  // A status of -1 can mean a timeout or death by a signal; only a process that still runs needs
  // SIGKILL.
  if (isRunning(pid)) {
    kill(pid, SIGKILL);
    waitForExit(pid, 10.0);
    return -1;
  }
  return status;
}

bool waitForLogLine(const std::filesystem::path& dir, const std::string& wanted, double seconds) {
  const auto end = deadline(seconds);
  do {
    // Each round reads the log from its start, so a line written before the call counts too.
    std::ifstream in(dir / "qel.log");
    for (std::string line; std::getline(in, line);)
      if (line == wanted) return true;
    nap();
  } while (Clock::now() < end);
  return false;
}

pid_t waitForDaemonPid(const std::filesystem::path& dir, double seconds) {
  const auto end = deadline(seconds);
  do {
    std::ifstream in(dir / "qel.lock");
    std::string first;
    std::getline(in, first);
    // Nine digits always fit a 32-bit pid_t. Longer text, such as a stale "123456789012345",
    // counts as no pid yet and the loop goes on.
    const pid_t pid = first.empty() || first.size() > 9 ? 0 : static_cast<pid_t>(std::strtol(first.c_str(), nullptr, 10));
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string statText;
    std::getline(stat, statText);
    // Fields after the command name: state, then the parent pid.
    const size_t nameEnd = statText.rfind(')');
    if (pid > 0 && nameEnd != std::string::npos) {
      // For "812 (qelSrv) S 640 ..." this parses " S 640 ...", giving state S and parent 640.
      // Searching for the last parenthesis keeps spaces or parentheses in the command name from
      // shifting the fields.
      std::istringstream fields(statText.substr(nameEnd + 1));
      std::string state;
      long parent = 0;
      fields >> state >> parent;
      if (parent == getpid()) return pid;
    }
    nap();
  } while (Clock::now() < end);
  return 0;
}

RunningDaemon::RunningDaemon(const std::filesystem::path& workingDir) : dir(workingDir), port(freeTcpPort()) {
  startStatus = runQelSrv(dir, port);
  // After a failed start or a timeout pid stays 0 and nothing is thrown, so tests check
  // startStatus and pid themselves.
  if (startStatus == 0) pid = waitForDaemonPid(dir, 10.0);
}

RunningDaemon::~RunningDaemon() {
  if (pid > 0 && isRunning(pid)) terminate(pid);
}

bool waitForChildrenOtherThan(pid_t keep, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  const std::string self = std::to_string(getpid());
  for (;;) {
    bool others = false;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = static_cast<pid_t>(std::stol(name));
      if (pid == keep) continue;
      std::ifstream status(entry.path() / "status");
      std::string line;
      while (std::getline(status, line))
        if (line.rfind("PPid:", 0) == 0) break;
      // If the process vanished after the listing, line is empty: find returns npos, npos + 1
      // wraps to 0, and the empty ppid matches nothing.
      std::istringstream fields(line.substr(line.find(':') + 1));
      std::string ppid;
      fields >> ppid;
      if (ppid != self) continue;
      // waitpid also reaps a child that has ended; only a result of 0, still running, keeps the
      // loop going.
      if (waitpid(pid, nullptr, WNOHANG) == 0) others = true;
    }
    if (!others) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int RunningDaemon::stop() {
  const int status = terminate(pid);
  // With pid 0 the destructor does not signal a number that was already reaped, and a second stop
  // returns -1.
  pid = 0;
  return status;
}

StartOutcome startQelSrv(const std::filesystem::path& dir, const std::vector<std::string>& args,
                         const std::vector<std::string>& env) {
  becomeSubreaper();
  int out[2], err[2];
  StartOutcome outcome;
  if (pipe(out) != 0) return outcome;
  if (pipe(err) != 0) {
    close(out[0]);
    close(out[1]);
    return outcome;
  }
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    if (chdir(dir.c_str()) != 0) _exit(127);
    reportSanitizersInto(dir);
    // putenv keeps the pointer it is given, hence the copy. These pairs come after the sanitizer
    // options and replace them if they name the same variable.
    for (const std::string& pair : env) putenv(strdup(pair.c_str()));
    std::vector<std::string> words = {"qelSrv"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into words, so words must be complete before this loop and stay unchanged until
    // execv.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(QEL_SRV_PATH, argv.data());
    _exit(127);
  }
  // The parent's write ends must go, or the reads below would never see end of file.
  close(out[1]);
  close(err[1]);
  if (child < 0) {
    close(out[0]);
    close(err[0]);
    return outcome;
  }
  // Both pipes end when the started process and anything it left with them
  // have closed them; the detached daemon closes every inherited descriptor.
  const auto end = deadline(60.0);
  pollfd watched[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  while (open > 0 && Clock::now() < end) {
    // Polling both pipes together keeps the child from blocking on one full pipe while the other
    // is read; the 100 ms limit lets the deadline be checked.
    if (poll(watched, 2, 100) <= 0) continue;
    for (pollfd& w : watched) {
      if (w.fd < 0 || w.revents == 0) continue;
      char chunk[4096];
      const ssize_t n = read(w.fd, chunk, sizeof chunk);
      if (n > 0) {
        (w.fd == out[0] ? outcome.out : outcome.err).append(chunk, static_cast<size_t>(n));
      } else {
        close(w.fd);
        // poll ignores negative descriptors, so a finished pipe drops out of the set.
        w.fd = -1;
        --open;
      }
    }
  }
  for (pollfd& w : watched)
    if (w.fd >= 0) close(w.fd);
  outcome.status = waitForExit(child, 30.0);
  return outcome;
}

PortDaemon::PortDaemon(const std::filesystem::path& workingDir, const std::vector<std::string>& args)
    : dir(workingDir), port(freeTcpPort()) {
  std::vector<std::string> all = {"--port", std::to_string(port)};
  all.insert(all.end(), args.begin(), args.end());
  start = startQelSrv(dir, all);
  if (start.status == 0) pid = waitForDaemonPid(dir, 10.0);
}

PortDaemon::~PortDaemon() {
  if (pid > 0 && isRunning(pid)) terminate(pid);
}

int PortDaemon::stop() {
  const int status = terminate(pid);
  pid = 0;
  return status;
}

int connectToPort(int port) {
  // Close-on-exec keeps a qelSrv started later from inheriting the connection and holding it open.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string askPort(int port, const std::string& request, const std::vector<size_t>& pieces) {
  const int fd = connectToPort(port);
  if (fd < 0) return "<no connection>";
  std::string response = sendInPieces(fd, request, pieces) ? readUntilClosed(fd) : "<send failed>";
  close(fd);
  return response;
}

bool sendInPieces(int fd, const std::string& bytes, const std::vector<size_t>& sizes) {
  size_t at = 0;
  for (size_t k = 0; at < bytes.size(); ++k) {
    // Sizes {30, 5} split 50 bytes into 30, 5 and 15. For nonempty bytes, sizes needs at least one
    // entry, and one above zero, for the loop to advance.
    const size_t piece = std::min(sizes[k % sizes.size()], bytes.size() - at);
    // MSG_NOSIGNAL turns a connection closed by the peer into a failed send instead of a SIGPIPE
    // that would end the test process.
    if (send(fd, bytes.data() + at, piece, MSG_NOSIGNAL) != static_cast<ssize_t>(piece)) return false;
    at += piece;
    if (at < bytes.size()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::string readUntilClosed(int fd, double seconds) {
  const auto end = deadline(seconds);
  std::string got;
  char chunk[65536];
  while (Clock::now() < end) {
    pollfd watched = {fd, POLLIN, 0};
    if (poll(&watched, 1, 100) <= 0) continue;
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    // An orderly close and a receive error end the loop alike; after either, or a timeout, the
    // caller gets the bytes that came so far.
    if (n <= 0) break;
    got.append(chunk, static_cast<size_t>(n));
  }
  return got;
}

