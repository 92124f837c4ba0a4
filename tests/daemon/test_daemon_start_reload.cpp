// Start-up that says what is wrong, the options, the built-in kernel and
// reloads beside the database in use; every daemon on a port of its own.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <thread>

#include "daemon_process.h"
#include "port_client.h"
#include "qel_version.h"
#include "request_bytes.h"
#include "scratch_dir.h"
#include "service_dir.h"
#include "test_database.h"

namespace {

namespace fs = std::filesystem;

// Replaces the database in one step, so a reload never reads half a file.
void replaceDatabase(const fs::path& dir, const std::vector<TestChain>& chains) {
  // The staging directory lies inside dir so that the rename stays within one file system, where
  // it replaces the name atomically. A process that already has the old file open keeps reading
  // the old content.
  const fs::path staging = dir / "staging";
  fs::create_directory(staging);
  writeSearchDatabase(staging, chains);
  fs::rename(staging / "qel-sw.db", dir / "qel-sw.db");
}

std::vector<TestChain> reversedLessOne() {
  const std::vector<TestChain>& chains = sharedChains();
  // rend() - 1 leaves out the first chain. Six chains 0 to 5 become 5, 4, 3, 2, 1, so chain 5
  // moves from index 5 to index 0 and the indices in an answer tell which database it came from.
  return std::vector<TestChain>(chains.rbegin(), chains.rend() - 1);
}

std::string query(size_t chain, uint32_t resultCount) {
  const std::vector<float>& xyz = sharedChains()[chain].xyz;
  return requestBytes(resultCount, static_cast<uint32_t>(xyz.size() / 3), 0, xyz);
}

// True when response is exactly the ranking of database for the chain.
bool answersFrom(const std::string& response, const std::vector<TestChain>& database, size_t chain,
                 uint32_t resultCount) {
  const std::vector<RankedEntry> want = expectedRanking(database, sharedChains()[chain].xyz, resultCount);
  // The size is checked before parsing so that got[k] exists for each k below; expectedRanking
  // returns at most resultCount entries.
  if (response.size() != 8u * resultCount) return false;
  const std::vector<RankedEntry> got = parseResponse(response);
  for (size_t k = 0; k < want.size(); ++k) {
    const float a = got[k].score, b = want[k].score;
    // The tolerance is relative to the expected score: at 100 a difference of 0.0004 passes, and
    // at 0 the scores must be equal.
    if (got[k].index != want[k].index || std::fabs(a - b) > 4e-6f * std::fabs(b)) return false;
  }
  return true;
}

// Counts whole-line matches in the entire log, not only since some point in the test.
size_t countLines(const fs::path& dir, const std::string& line) {
  const std::vector<std::string> lines = fileLines(dir / "qel.log");
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// Waits for a total over the whole log, so a caller expecting a repeated line must raise wanted
// each time. The count comes before the clock, so a total already reached succeeds even with a
// limit of zero.
bool waitForCount(const fs::path& dir, const std::string& line, size_t wanted, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (countLines(dir, line) < wanted) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Returns a listening socket that the caller must close, or -1 when the port cannot be bound or
// listened on. Close-on-exec keeps programs started later from inheriting it, which would hold the
// port beyond the caller's close.
int listeningOn(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

TEST(DaemonStartUp, EachFailureEndsWithStatusOneAndItsCauseOnStandardError) {
  // The port is occupied before the table is built, because the port-in-use case puts its number
  // into both the arguments and the expected message.
  const int blocked = freeTcpPort();
  const int blocker = listeningOn(blocked);
  ASSERT_GE(blocker, 0);
  // Each spoil is a lambda without captures, since only those convert to a function pointer. What
  // a case needs beyond the directory goes into args.
  const struct {
    const char* name;
    void (*spoil)(const fs::path& dir);
    std::vector<std::string> args;  // besides --port
    std::string cause;              // the start of the one line on standard error
    bool logged;                    // the line is in qel.log too
  } cases[] = {
      {"no database", [](const fs::path& d) { fs::remove(d / "qel-sw.db"); }, {},
       "qelSrv: cannot open database qel-sw.db: No such file or directory", true},
      {"empty database", [](const fs::path& d) { std::ofstream(d / "qel-sw.db") << std::string(8, '\0'); }, {},
       "qelSrv: database qel-sw.db holds no sequences", true},
      {"short database",
       [](const fs::path& d) {
         const std::string full = fileText(d / "qel-sw.db");
         std::ofstream(d / "qel-sw.db", std::ios::binary) << full.substr(0, full.size() - 9);
       },
       {}, "qelSrv: database qel-sw.db is too short: ", true},
      {"kernel does not build", [](const fs::path& d) { std::ofstream(d / "QEL.cl") << "__kernel void qel( {"; }, {},
       "qelSrv: kernel from ./QEL.cl does not build (clBuildProgram: CL_BUILD_PROGRAM_FAILURE)", true},
      {"empty kernel source", [](const fs::path& d) { std::ofstream(d / "QEL.cl").flush(); }, {},
       "qelSrv: kernel source ./QEL.cl cannot be read or is empty", true},
      {"no kernel named qel", [](const fs::path& d) { std::ofstream(d / "QEL.cl") << "__kernel void other() {}\n"; },
       {}, "qelSrv: kernel from ./QEL.cl has no kernel \"qel\" (clCreateKernel: CL_INVALID_KERNEL_NAME)", true},
      {"port in use", [](const fs::path&) {}, {"--port", std::to_string(blocked)},
       "qelSrv: cannot bind 0.0.0.0:" + std::to_string(blocked) + ": Address already in use", true},
      {"address not on this host", [](const fs::path&) {}, {"--address", "192.0.2.1"},
       "qelSrv: cannot bind 192.0.2.1:", true},
      {"lock file cannot be opened", [](const fs::path& d) { fs::create_directory(d / "qel.lock"); }, {},
       "qelSrv: cannot open qel.lock: Is a directory", true},
      {"log cannot be written", [](const fs::path& d) { fs::create_directory(d / "qel.log"); }, {},
       "qelSrv: cannot write qel.log: Is a directory", false},
      {"working directory missing", [](const fs::path&) {}, {"--dir", "/nonexistent/qel"},
       "qelSrv: cannot enter working directory /nonexistent/qel: No such file or directory", false},
      {"no database, in the foreground", [](const fs::path& d) { fs::remove(d / "qel-sw.db"); }, {"--foreground"},
       "qelSrv: cannot open database qel-sw.db: No such file or directory", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each case keeps the damage done by one from reaching the next.
    ServiceDir dir;
    c.spoil(dir.path);
    std::vector<std::string> args = {"--port", std::to_string(freeTcpPort())};
    // The case's arguments come after the default port. The port-in-use case therefore passes
    // --port twice and relies on the later one counting.
    args.insert(args.end(), c.args.begin(), c.args.end());
    const StartOutcome outcome = startQelSrv(dir.path, args);
    EXPECT_EQ(outcome.status, 1);
    // rfind from position 0 can match only at the start, so this tests for a prefix without
    // searching the rest. Causes may thus end before a part that varies.
    EXPECT_EQ(outcome.err.rfind(c.cause, 0), 0u) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    // The started process waited for the daemon to end: nothing is left.
    EXPECT_TRUE(waitForChildrenOtherThan(0, 0.5));
    if (c.logged) {
      const std::vector<std::string> lines = fileLines(dir.path / "qel.log");
      // Guards the access to the last line but one; a log with a single line would make the index
      // wrap around.
      ASSERT_GE(lines.size(), 2u);
      // The lines come without their line end, which is added back to compare with the whole of
      // standard error.
      EXPECT_EQ(lines[lines.size() - 2] + "\n", outcome.err);
      EXPECT_EQ(lines.back(), "Start-up failed, qelSrv stops");
    }
  }
  // The blocking socket has to stay open until the loop is over, or the port-in-use case would
  // find the port free.
  close(blocker);
}

TEST(DaemonStartUp, NoDeviceIsNamedWithTheOpenCLStatus) {
  ServiceDir dir;
  // The OpenCL loader looks for its drivers in the directory named by OCL_ICD_VENDORS; an empty
  // one leaves it without a platform, whatever is installed on the host.
  fs::create_directory(dir.path / "no-vendors");
  const StartOutcome outcome = startQelSrv(dir.path, {"--port", std::to_string(freeTcpPort())},
                                           {"OCL_ICD_VENDORS=" + (dir.path / "no-vendors").string()});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "qelSrv: no OpenCL platform (clGetPlatformIDs: CL_PLATFORM_NOT_FOUND_KHR)\n");
  EXPECT_EQ(fileLines(dir.path / "qel.log").back(), "Start-up failed, qelSrv stops");
}

TEST(DaemonOptions, HelpVersionAndWrongCommandLines) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string outStart, errStart;
  } cases[] = {
      {{"--help"}, 0, "Usage: qelSrv [OPTION]...\n", ""},
      {{"-h"}, 0, "Usage: qelSrv [OPTION]...\n", ""},
      {{"--version"}, 0, std::string("qelSrv ") + QEL_VERSION + "\n", ""},
      {{"--bogus"}, 1, "", "qelSrv: unknown option: --bogus\nUsage: qelSrv [OPTION]...\n"},
      {{"--port", "0"}, 1, "", "qelSrv: port must be a number from 1 to 65535: 0\nUsage:"},
      {{"--port"}, 1, "", "qelSrv: option --port needs a value\nUsage:"},
      {{"--address", "localhost"}, 1, "", "qelSrv: not a numeric IPv4 or IPv6 address: localhost\nUsage:"},
      {{"--request-seconds", "-1"}, 1, "", "qelSrv: --request-seconds must be a positive number of seconds: -1\n"},
  };
  for (const auto& c : cases) {
    // The directory holds no database, so these command lines must be settled before the daemon
    // looks for one.
    ScratchDir dir("qel-options");
    SCOPED_TRACE(c.args[0]);
    const StartOutcome outcome = startQelSrv(dir.path, c.args);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out.rfind(c.outStart, 0), 0u) << outcome.out;
    EXPECT_EQ(outcome.err.rfind(c.errStart, 0), 0u) << outcome.err;
    // An empty prefix matches any text, so a stream that is expected to stay silent needs its own
    // check here and below.
    if (c.outStart.empty()) {
      EXPECT_EQ(outcome.out, "");
    }
    if (c.errStart.empty()) {
      EXPECT_EQ(outcome.err, "");
    }
    // Nothing was started: no lock, no log.
    EXPECT_TRUE(fs::is_empty(dir.path));
  }
}

TEST(DaemonStartUp, BuiltInKernelServesWhenNoKernelSourceIsFound) {
  // Both rounds expect the same ranking, so only the source named in qel-cl.log shows which kernel
  // was built.
  for (const bool withFile : {false, true}) {
    SCOPED_TRACE(withFile ? "QEL.cl in the directory" : "no QEL.cl");
    ServiceDir dir;
    if (!withFile) fs::remove(dir.path / "QEL.cl");
    PortDaemon daemon(dir.path);
    ASSERT_EQ(daemon.start.status, 0) << daemon.start.err;
    EXPECT_EQ(daemon.start.err, "");
    EXPECT_TRUE(answersFrom(askPort(daemon.port, query(3, 4)), sharedChains(), 3, 4));
    const std::vector<std::string> cl = fileLines(dir.path / "qel-cl.log");
    EXPECT_NE(std::find(cl.begin(), cl.end(), withFile ? "Kernel source: ./QEL.cl" : "Kernel source: built in"),
              cl.end());
    EXPECT_EQ(daemon.stop(), 0);
  }
}

TEST(DaemonStartUp, ForegroundStaysTheStartedProcessAndHoldsTheLock) {
  ServiceDir dir;
  const int port = freeTcpPort();
  becomeSubreaper();
  // The test forks by itself so that it knows the pid that must later hold the lock.
  const pid_t child = fork();
  if (child == 0) {
    const int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, 1);
    dup2(devNull, 2);
    execl(QEL_SRV_PATH, "qelSrv", "--foreground", "--port", std::to_string(port).c_str(), "--dir",
          dir.path.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit ends the child without running the exit handlers and
    // buffers copied from the test process.
    _exit(127);
  }
  ASSERT_GT(child, 0);
  int fd = -1;
  // Tries up to 1000 times with 20 ms between attempts, about 20 seconds, and gives up early once
  // the child is no longer running.
  for (int k = 0; k < 1000 && fd < 0 && isRunning(child); ++k) {
    fd = connectToPort(port);
    if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GE(fd, 0);
  close(fd);
  // Equal pids show that the started process serves by itself: a daemon that had detached would
  // hold the lock under another pid.
  EXPECT_EQ(lockedPid(dir.path), child);
  EXPECT_TRUE(answersFrom(askPort(port, query(1, 3)), sharedChains(), 1, 3));
  // A second one in the same directory says who holds it.
  const StartOutcome second = startQelSrv(dir.path, {"--foreground", "--port", std::to_string(freeTcpPort())});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err, "qelSrv: another qelSrv (pid " + std::to_string(child) + ") holds qel.lock here\n");
  // The second start must have left the first one undisturbed, so it still ends with status 0 on
  // request.
  EXPECT_EQ(terminate(child), 0);
  EXPECT_EQ(fileLines(dir.path / "qel.log").back(), "terminate signal catched");
}

// Spreads clients over a reload and accepts an answer from either database, but not a mixture, a
// refused connection or a missing response. One connection opened before the reload and completed
// after it must still get the old ranking.
TEST(DaemonReload, HangupInTheMiddleOfABurstRefusesNoConnectionAndAnswersEveryRequest) {
  ServiceDir dir;
  PortDaemon daemon(dir.path);
  ASSERT_EQ(daemon.start.status, 0) << daemon.start.err;
  const std::vector<TestChain> changed = reversedLessOne();

  // Accepted before the reload, completed after it: the old database answers.
  const int early = connectToPort(daemon.port);
  ASSERT_GE(early, 0);
  const std::string earlyRequest = query(5, 4);
  ASSERT_TRUE(sendAll(early, earlyRequest.substr(0, 40)));
  // The query length appears in the log once the daemon has read it, so the early request is known
  // to be under way before the signal is sent.
  ASSERT_TRUE(waitForLogLine(dir.path, std::to_string(sharedChains()[5].xyz.size() / 3), 10));

  // The new file is in place, but no signal has been sent yet: answers must keep coming from the
  // old database until the reload.
  replaceDatabase(dir.path, changed);
  struct Outcome {
    bool connected = false;
    std::string response;
    Ending ending = Ending::TimedOut;
  };
  constexpr size_t kClients = 120;
  // Sized in full before any thread starts. Each thread writes only its own element, so no lock is
  // needed and no element moves.
  std::vector<Outcome> outcomes(kClients);
  std::atomic<size_t> answered{0};
  std::vector<std::thread> clients;
  for (size_t k = 0; k < kClients; ++k) {
    clients.emplace_back([&, k] {
      // Client k starts after 10 * k ms, the last one after 1190 ms, so that connections keep
      // arriving while the reload runs.
      std::this_thread::sleep_for(std::chrono::milliseconds(10 * k));
      const int fd = connectToPort(daemon.port);
      // A refused client leaves connected false, which the check after the joins reports.
      if (fd < 0) return;
      outcomes[k].connected = true;
      if (sendAll(fd, query(k % 6, 5))) outcomes[k].response = readToEnd(fd, 30, &outcomes[k].ending);
      close(fd);
      ++answered;
    });
  }
  while (answered.load() < 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // At least 20 clients have finished by now, which is where the lower bound on answers from the
  // old database comes from.
  ASSERT_EQ(kill(daemon.pid, SIGHUP), 0);
  // Joining makes the threads' writes visible here, so the outcomes can be read without a lock.
  for (std::thread& t : clients) t.join();
  ASSERT_TRUE(waitForLogLine(dir.path, "Reload done", 30));

  size_t fromOld = 0, fromNew = 0;
  for (size_t k = 0; k < kClients; ++k) {
    SCOPED_TRACE("client " + std::to_string(k));
    EXPECT_TRUE(outcomes[k].connected);
    EXPECT_EQ(outcomes[k].ending, Ending::Closed);
    const bool old = answersFrom(outcomes[k].response, sharedChains(), k % 6, 5);
    const bool fresh = answersFrom(outcomes[k].response, changed, k % 6, 5);
    EXPECT_TRUE(old || fresh);
    fromOld += old;
    // An answer that fits both databases counts as old only, so the two totals never count one
    // client twice.
    fromNew += fresh && !old;
  }
  EXPECT_GE(fromOld, 20u);

  // The reload is finished and logged, yet the rest of the early request must be answered from the
  // database in use when it was accepted.
  ASSERT_TRUE(sendAll(early, earlyRequest.substr(40)));
  Ending ending;
  EXPECT_TRUE(answersFrom(readToEnd(early, 30, &ending), sharedChains(), 5, 4));
  close(early);
  // A connection opened after the reload must see the new database.
  EXPECT_TRUE(answersFrom(askPort(daemon.port, query(2, 5)), changed, 2, 5));
  EXPECT_EQ(countLines(dir.path, "hangup signal catched"), 1u);
  EXPECT_EQ(daemon.stop(), 0);
  std::cout << "answers from the old database: " << fromOld << ", from the new: " << fromNew << "\n";
}

TEST(DaemonReload, FailedReloadKeepsServingTheOldDatabase) {
  ServiceDir dir;
  PortDaemon daemon(dir.path);
  ASSERT_EQ(daemon.start.status, 0) << daemon.start.err;
  // Both files are kept in memory so that they can be put back after each case; a leftover fault
  // would otherwise become the cause of the next failure.
  const std::string goodDatabase = fileText(dir.path / "qel-sw.db");
  const std::string goodKernel = fileText(dir.path / "QEL.cl");
  const struct {
    const char* name;
    void (*spoil)(const fs::path& dir, const std::string& database);
    const char* cause;  // start of the line before "Reload failed, old database kept"
  } cases[] = {
      {"damaged database",
       [](const fs::path& d, const std::string& db) {
         std::ofstream(d / "qel-sw.db", std::ios::binary) << db.substr(0, db.size() / 2);
       },
       "qelSrv: database qel-sw.db is too short: "},
      {"database gone", [](const fs::path& d, const std::string&) { fs::remove(d / "qel-sw.db"); },
       "qelSrv: cannot open database qel-sw.db: No such file or directory"},
      {"kernel does not build",
       [](const fs::path& d, const std::string&) { std::ofstream(d / "QEL.cl") << "__kernel void qel( {"; },
       "qelSrv: kernel from ./QEL.cl does not build"},
  };
  size_t failures = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.spoil(dir.path, goodDatabase);
    ASSERT_EQ(kill(daemon.pid, SIGHUP), 0);
    // The log keeps the lines of earlier cases, so the third case has to wait for three failures
    // in total.
    ASSERT_TRUE(waitForCount(dir.path, "Reload failed, old database kept", ++failures, 30));
    const std::vector<std::string> lines = fileLines(dir.path / "qel.log");
    // The cause is expected directly before the line that says the reload failed.
    EXPECT_EQ(lines[lines.size() - 2].rfind(c.cause, 0), 0u) << lines[lines.size() - 2];
    EXPECT_TRUE(answersFrom(askPort(daemon.port, query(4, 6)), sharedChains(), 4, 6));
    writeFile(dir.path / "qel-sw.db", goodDatabase);
    writeFile(dir.path / "QEL.cl", goodKernel);
  }
  // No reload went through, so all the answers above came from the database loaded at the start.
  EXPECT_EQ(countLines(dir.path, "Reload done"), 0u);
  EXPECT_EQ(daemon.stop(), 0);
  EXPECT_EQ(fileLines(dir.path / "qel.log").back(), "terminate signal catched");
}
