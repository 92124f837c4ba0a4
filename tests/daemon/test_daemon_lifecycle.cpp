/*
 * Runs qelSrv through whole lives: start, refusal to start, reload on SIGHUP and end on SIGTERM.
 * Each test works in a fresh ServiceDir and judges the daemon from outside, by exit status, lock
 * file, log lines, /proc and answers on its port. Log lines are compared as exact text and order,
 * so a change to the daemon's messages has to be matched here. The signal tests wait for the port
 * to listen before they send anything, then for a log line that shows how far the daemon has got.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>

#include "daemon_process.h"
#include "scratch_dir.h"
#include "request_bytes.h"
#include "service_dir.h"
#include "test_database.h"

namespace {

namespace fs = std::filesystem;

std::string descriptorTarget(pid_t pid, int fd) {
  std::error_code error;
  // A link that cannot be read gives an empty string, which then fails the comparison with
  // "/dev/null".
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error).string();
}

unsigned permissions(const fs::path& file) {
  // Zeroed so that a failed stat yields mode 0, which matches no expected permissions.
  struct stat info = {};
  stat(file.c_str(), &info);
  return info.st_mode & 0777;
}

// A listening socket on port held by the test, so qelSrv cannot bind it.
struct PortBlocker {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  explicit PortBlocker(int port) {
    const int on = 1;
    // Allows the bind while old connections on the port linger in TIME_WAIT; a socket that listens
    // there still keeps others out.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ok = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && listen(fd, 1) == 0;
  }
  ~PortBlocker() { close(fd); }
  bool ok = false;
};

}  // namespace

TEST(DaemonLifecycle, StartsDetachedHoldsTheLockAndStopsOnTerminate) {
  ServiceDir dir;
  const auto start = std::chrono::steady_clock::now();
  RunningDaemon daemon(dir.path);
  // Covers the constructor only, which includes finding the daemon's pid; listening is awaited
  // separately below, with up to 60 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  ASSERT_EQ(daemon.startStatus, 0);
  ASSERT_GT(daemon.pid, 0);
  EXPECT_TRUE(isRunning(daemon.pid));
  EXPECT_EQ(fileText(dir.path / "qel.lock"), std::to_string(daemon.pid) + "\n");
  for (int fd = 0; fd <= 2; ++fd) EXPECT_EQ(descriptorTarget(daemon.pid, fd), "/dev/null") << fd;
  ASSERT_TRUE(waitUntilListening(daemon.port, 60));

  // A second start in the same directory leaves the first one alone.
  EXPECT_EQ(runQelSrv(dir.path, daemon.port), 0);
  // The second daemon also becomes a child of this process. Waiting for its end makes the checks
  // below see the lock and log after it has finished with them.
  EXPECT_TRUE(waitForChildrenOtherThan(daemon.pid, 10.0));
  EXPECT_TRUE(isRunning(daemon.pid));
  EXPECT_EQ(fileText(dir.path / "qel.lock"), std::to_string(daemon.pid) + "\n");

  EXPECT_EQ(permissions(dir.path / "qel.lock"), 0640u);
  EXPECT_EQ(permissions(dir.path / "qel.log"), 0640u);
  EXPECT_EQ(daemon.stop(), 0);
  // This is the whole log, so it also shows that the second start added no line.
  EXPECT_EQ(fileLines(dir.path / "qel.log"),
            (std::vector<std::string>{"DB file found !", "Loading database into GPU memory", "terminate signal catched"}));
}

// The pid is written over the start of the old text without truncating the file. With pid 4321,
// "4321\n" replaces the first five characters of the stale line and leaves "4321\n6789012345\n".
TEST(DaemonLifecycle, LongerStalePidTextKeepsItsTail) {
  ServiceDir dir;
  const std::string stale = "123456789012345\n";
  // The temporary stream closes at the end of this statement, so the stale text is in the file
  // before the daemon starts.
  std::ofstream(dir.path / "qel.lock") << stale;
  RunningDaemon daemon(dir.path);
  ASSERT_EQ(daemon.startStatus, 0);
  const std::string fresh = std::to_string(lockedPid(dir.path)) + "\n";
  EXPECT_EQ(fileText(dir.path / "qel.lock"), fresh + stale.substr(fresh.size()));
  EXPECT_TRUE(isRunning(daemon.pid));
  EXPECT_EQ(daemon.stop(), 0);
}

TEST(DaemonLifecycle, StartUpFailureIsLoggedAndEndsWithStatusOne) {
  // Each spoil function damages one input of a complete directory. A null causeLine means that
  // only the closing line of the log is checked.
  const struct {
    const char* name;
    void (*spoil)(const fs::path& dir);
    const char* causeLine;  // a line that names the cause, or null
  } cases[] = {
      {"kernel does not build", [](const fs::path& d) { std::ofstream(d / "QEL.cl") << "__kernel void qel( {"; },
       "Error Loading CL program ..."},
      {"no database", [](const fs::path& d) { fs::remove(d / "qel-sw.db"); }, "Error file not found..."},
      {"empty database", [](const fs::path& d) { std::ofstream(d / "qel-sw.db") << std::string(8, '\0'); }, nullptr},
      {"short database",
       [](const fs::path& d) {
         const std::string full = fileText(d / "qel-sw.db");
         std::ofstream(d / "qel-sw.db", std::ios::binary) << full.substr(0, full.size() - 9);
       },
       nullptr},
  };
  for (const auto& c : cases) {
    // A new directory for each case, so that neither the damage nor the log carries over.
    ServiceDir dir;
    c.spoil(dir.path);
    // The start-up checks everything before it detaches: the shell sees status 1.
    RunningDaemon daemon(dir.path);
    EXPECT_EQ(daemon.startStatus, 1) << c.name;
    EXPECT_EQ(daemon.pid, 0) << c.name;
    // No process has pid 0, so nothing is exempt here and every child must be gone.
    EXPECT_TRUE(waitForChildrenOtherThan(0, 10.0)) << c.name;
    const std::vector<std::string> lines = fileLines(dir.path / "qel.log");
    ASSERT_FALSE(lines.empty()) << c.name;
    EXPECT_EQ(lines.back(), "Start-up failed, qelSrv stops") << c.name;
    if (c.causeLine) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), c.causeLine), lines.end()) << c.name;
    }
  }
}

TEST(DaemonLifecycle, PortInUseIsLoggedAndEndsWithStatusOne) {
  ServiceDir dir;
  // RunningDaemon picks its own port, so this test calls runQelSrv directly with the port it has
  // blocked.
  const int port = freeTcpPort();
  PortBlocker blocker(port);
  ASSERT_TRUE(blocker.ok);
  EXPECT_EQ(runQelSrv(dir.path, port), 1);
  EXPECT_TRUE(waitForChildrenOtherThan(0, 10.0));
  EXPECT_EQ(fileLines(dir.path / "qel.log"),
            (std::vector<std::string>{"ERROR on binding",
                                      "qelSrv: cannot bind 0.0.0.0:" + std::to_string(port) + ": Address already in use",
                                      "Start-up failed, qelSrv stops"}));
}

TEST(DaemonSignals, HangupReloadsTheChangedDatabase) {
  const std::vector<TestChain>& chains = sharedChains();
  ServiceDir dir;
  RunningDaemon daemon(dir.path);
  ASSERT_EQ(daemon.startStatus, 0);
  ASSERT_TRUE(waitUntilListening(daemon.port, 60));
  const TestChain& query = chains[1];
  const uint32_t length = static_cast<uint32_t>(query.xyz.size() / 3);
  const std::string request = requestBytes(3, length, 0, query.xyz);
  ASSERT_EQ(parseResponse(askPort(daemon.port, request)).at(0).index, 1u);

  // The new database holds the chains in reverse order and one fewer.
  std::vector<TestChain> changed(chains.rbegin(), chains.rend() - 1);
  writeSearchDatabase(dir.path, changed);
  // Taken before the signal, so that its length marks where the reload's lines begin.
  const std::vector<std::string> before = fileLines(dir.path / "qel.log");
  ASSERT_EQ(kill(daemon.pid, SIGHUP), 0);
  ASSERT_TRUE(waitForLogLine(dir.path, "Reload done", 60));
  ASSERT_TRUE(waitUntilListening(daemon.port, 10));
  const std::vector<RankedEntry> got = parseResponse(askPort(daemon.port, request));
  const std::vector<RankedEntry> want = expectedRanking(changed, query.xyz, 3);
  ASSERT_EQ(got.size(), 3u);
  for (size_t k = 0; k < want.size(); ++k) {
    // The expected ranking is computed from the changed chains, so answers still coming from the
    // old database would differ in index.
    EXPECT_EQ(got[k].index, want[k].index) << k;
    EXPECT_FLOAT_EQ(got[k].score, want[k].score) << k;
  }
  // Reversing n chains puts chain i at n - 1 - i, and the dropped chain 0 was last. With five
  // chains the new order is 4, 3, 2, 1, so chain 1 has index 3, which is 5 - 2.
  EXPECT_EQ(got[0].index, chains.size() - 2);  // where chain 1 now sits

  const std::vector<std::string> lines = fileLines(dir.path / "qel.log");
  // Just the first four new lines, because the request sent after the reload has logged more
  // behind them.
  const std::vector<std::string> reload(lines.begin() + before.size(), lines.begin() + before.size() + 4);
  EXPECT_EQ(reload, (std::vector<std::string>{"hangup signal catched", "DB file found !",
                                              "Loading database into GPU memory", "Reload done"}));
  EXPECT_TRUE(isRunning(daemon.pid));
  EXPECT_EQ(daemon.stop(), 0);
  EXPECT_EQ(fileLines(dir.path / "qel.log").back(), "terminate signal catched");
}

TEST(DaemonSignals, FailedReloadKeepsServingTheOldDatabase) {
  const std::vector<TestChain>& chains = sharedChains();
  ServiceDir dir;
  RunningDaemon daemon(dir.path);
  ASSERT_EQ(daemon.startStatus, 0);
  ASSERT_TRUE(waitUntilListening(daemon.port, 60));
  fs::remove(dir.path / "qel-sw.db");
  ASSERT_EQ(kill(daemon.pid, SIGHUP), 0);
  ASSERT_TRUE(waitForLogLine(dir.path, "Reload failed, old database kept", 60));
  EXPECT_TRUE(isRunning(daemon.pid));
  const std::vector<std::string> lines = fileLines(dir.path / "qel.log");
  // Read before the next request, whose own lines would push these four away from the end of the
  // log.
  const std::vector<std::string> tail(lines.end() - 4, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"hangup signal catched", "Error file not found...",
                                            "qelSrv: cannot open database qel-sw.db: No such file or directory",
                                            "Reload failed, old database kept"}));
  const TestChain& query = chains[2];
  // The file is gone by now, so a correct ranking can only come from the database loaded earlier.
  const std::vector<RankedEntry> got =
      parseResponse(askPort(daemon.port, requestBytes(4, static_cast<uint32_t>(query.xyz.size() / 3), 0, query.xyz)));
  const std::vector<RankedEntry> want = expectedRanking(chains, query.xyz, 4);
  ASSERT_EQ(got.size(), 4u);
  for (size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(got[k].index, want[k].index) << k;
    EXPECT_FLOAT_EQ(got[k].score, want[k].score) << k;
  }
  EXPECT_EQ(daemon.stop(), 0);
}

TEST(DaemonSignals, TerminateDuringAStalledRequestEndsAtOnce) {
  ServiceDir dir;
  RunningDaemon daemon(dir.path);
  ASSERT_EQ(daemon.startStatus, 0);
  ASSERT_TRUE(waitUntilListening(daemon.port, 60));
  const int fd = connectToPort(daemon.port);
  ASSERT_GE(fd, 0);
  const std::string request = requestBytes(3, 10, 0, helixCoordinates(10));
  // The full request is 12 + 10 * 12 = 132 bytes. These 30 hold the header and 18 bytes of
  // coordinates, so the daemon is left waiting for the rest.
  ASSERT_TRUE(sendInPieces(fd, request.substr(0, 30), {30}));
  // The query length is logged once the header has been read, so SIGTERM arrives while the request
  // is under way. The result count is 3 and cannot be mistaken for this line.
  ASSERT_TRUE(waitForLogLine(dir.path, "10", 10));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(daemon.stop(), 0);
  // The connection stays open until after this check, so the daemon cannot have been released by
  // the client closing. Five seconds is also well below the 20 s after which terminate would send
  // SIGKILL.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  close(fd);
  const std::vector<std::string> lines = fileLines(dir.path / "qel.log");
  const std::vector<std::string> tail(lines.end() - 3, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"Request dropped: stop or reload pending", "Connection closed",
                                            "terminate signal catched"}));
}
