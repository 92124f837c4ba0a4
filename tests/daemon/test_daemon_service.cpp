/*
 * Runs one real daemon process over the example chains and checks both the bytes it answers and
 * the lines it writes to qel.log. The suite setup builds a working directory, starts the daemon
 * and waits for its port; the tests then share that process, so SetUp checks that it is still
 * running before each one. Requests come from requestBytes and go out through askService, or piece
 * by piece over connectToService when a test needs control of the connection. Rankings are
 * compared with expectedRanking, computed in the test process from the same chains, and log checks
 * count from linesBefore.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "daemon_process.h"
#include "scratch_dir.h"
#include "request_bytes.h"
#include "test_database.h"

namespace {

namespace fs = std::filesystem;

// One daemon over the shared chains for the whole suite.
class DaemonService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new fs::path(serviceDirectory(sharedChains()));
    daemon = new RunningDaemon(*dir);
    // A failed start short-circuits the wait for the port. The result is kept in ready, and SetUp
    // turns it into a failure of each test.
    ready = daemon->startStatus == 0 && waitUntilListening(daemon->port, 60);
  }
  static void TearDownTestSuite() {
    // The order matters: the daemon's destructor runs first, then the reports are read from the
    // directory, and only then is the directory removed.
    delete daemon;
    EXPECT_EQ(sanitizerReports(*dir), "");
    // With an error_code argument remove_all reports trouble there instead of throwing, so a
    // failed cleanup does not fail the suite.
    std::error_code ignored;
    fs::remove_all(*dir, ignored);
    delete dir;
  }
  void SetUp() override {
    ASSERT_TRUE(ready);
    ASSERT_TRUE(isRunning(daemon->pid));
    // The log grows over the whole suite, so each test notes its length here and looks only at
    // what comes after.
    linesBefore = fileLines(*dir / "qel.log").size();
  }
  // Lines the daemon logged since this test began.
  static std::vector<std::string> newLogLines(size_t since) {
    const std::vector<std::string> lines = fileLines(*dir / "qel.log");
    // The clamp gives an empty result when the log has fewer lines than since, instead of an
    // iterator past the end.
    return std::vector<std::string>(lines.begin() + std::min(since, lines.size()), lines.end());
  }
  std::vector<std::string> newLogLines() const { return newLogLines(linesBefore); }
  // Waits until the last line logged since this test began is line.
  bool waitForNewLastLine(const std::string& line, double seconds) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The log is read again on each round, and at least once even if seconds is zero.
    do {
      const std::vector<std::string> lines = newLogLines();
      if (!lines.empty() && lines.back() == line) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }

  // The log expected from one served request, eleven lines in order. A result count of zero is
  // expected as an empty line, not as "0", while the query length is written as a number in either
  // case.
  static std::vector<std::string> servedLines(uint32_t resultCount, uint32_t length) {
    return {"Connection established", "Connection received, number of results :",
            resultCount ? std::to_string(resultCount) : "", std::to_string(length), "Querying DB on GPU...",
            "Loading query to GPU...", "Launching kernel...", "Reading results from GPU...", "Sorting results...",
            "Sending results...", "Connection closed"};
  }

  // One whole request to the suite's daemon, and a connection to it.
  static std::string askService(const std::string& request, const std::vector<size_t>& pieces = {1u << 20}) {
    return askPort(daemon->port, request, pieces);
  }
  static int connectToService() { return connectToPort(daemon->port); }

  static fs::path* dir;
  static RunningDaemon* daemon;
  static bool ready;
  size_t linesBefore = 0;
};

fs::path* DaemonService::dir = nullptr;
RunningDaemon* DaemonService::daemon = nullptr;
bool DaemonService::ready = false;

// Index 4 is the position in the sorted list of files and also in the database, so at least five
// example chains are needed; at() throws otherwise.
const TestChain& queryChain() { return sharedChains().at(4); }
uint32_t queryLength() { return static_cast<uint32_t>(queryChain().xyz.size() / 3); }

// An ASSERT here ends only this helper, not the calling test. resultCount must not exceed the
// number of chains if every entry is to be compared, because the loop runs over the expected
// entries, which stop at the database size.
void expectRanking(const std::string& response, uint32_t resultCount, int kernelParam = 0) {
  const std::vector<RankedEntry> want = expectedRanking(sharedChains(), queryChain().xyz, resultCount, kernelParam);
  ASSERT_EQ(response.size(), 8u * resultCount);
  const std::vector<RankedEntry> got = parseResponse(response);
  for (size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(got[k].index, want[k].index) << "rank " << k;
    EXPECT_FLOAT_EQ(got[k].score, want[k].score) << "rank " << k;
  }
}

}  // namespace

TEST_F(DaemonService, AnswersWithTheEngineRankingBestFirst) {
  const uint32_t n = 5;
  const std::string response = askService(requestBytes(n, queryLength(), 0, queryChain().xyz));
  expectRanking(response, n);
  EXPECT_EQ(parseResponse(response).at(0).index, 4u);  // the query's own chain
  EXPECT_EQ(newLogLines(), servedLines(n, queryLength()));
}

TEST_F(DaemonService, KernelParamReachesTheKernelUnchanged) {
  // The kernel divides the scores by the lengths when kernelParam is 1.
  const uint32_t n = static_cast<uint32_t>(sharedChains().size());
  // The two settings must give different best scores for this query; if they agreed, a daemon that
  // ignored kernelParam could pass the comparison below.
  ASSERT_NE(expectedRanking(sharedChains(), queryChain().xyz, 1, 1)[0].score,
            expectedRanking(sharedChains(), queryChain().xyz, 1, 0)[0].score);
  expectRanking(askService(requestBytes(n, queryLength(), 1, queryChain().xyz)), n, 1);
}

TEST_F(DaemonService, CoordinatesInPiecesOfOddSizes) {
  const uint32_t n = static_cast<uint32_t>(sharedChains().size());
  // The listed pieces end at bytes 1, 4, 11, 13, 18, 29, 42 and 43, nearly all inside a four-byte
  // value, so a value may have to be joined from two reads.
  expectRanking(askService(requestBytes(n, queryLength(), 0, queryChain().xyz), {1, 3, 7, 2, 5, 11, 13, 1}), n);
}

TEST_F(DaemonService, ZeroResultsGivesAnEmptyResponse) {
  // Zero results is a valid request, not a refused one: the log must show the full course, kernel
  // launch included, though no bytes come back.
  EXPECT_EQ(askService(requestBytes(0, queryLength(), 0, queryChain().xyz)), "");
  EXPECT_EQ(newLogLines(), servedLines(0, queryLength()));
}

TEST_F(DaemonService, SecondClientIsServedWhileTheFirstIsIncomplete) {
  const std::string request = requestBytes(3, queryLength(), 0, queryChain().xyz);
  const int first = connectToService();
  const int second = connectToService();
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  // The first client stops after 100 bytes, which leaves the daemon holding a partial request
  // while the second one arrives whole.
  ASSERT_TRUE(sendInPieces(first, request.substr(0, 100), {100}));
  ASSERT_TRUE(sendInPieces(second, request, {1u << 20}));
  // The second is answered and closed while the first request is still incomplete.
  const std::string secondResponse = readUntilClosed(second, 10);
  pollfd watched = {first, POLLIN, 0};
  // With a zero timeout poll returns at once, and 0 means there is neither data nor a hangup on
  // the first connection, so it has been neither answered nor closed.
  EXPECT_EQ(poll(&watched, 1, 0), 0);
  ASSERT_TRUE(sendInPieces(first, request.substr(100), {1u << 20}));
  const std::string firstResponse = readUntilClosed(first);
  close(first);
  close(second);
  expectRanking(secondResponse, 3);
  expectRanking(firstResponse, 3);
  const std::vector<std::string> lines = newLogLines();
  // Each connection's lines, interleaved with the other's.
  EXPECT_EQ(lines.size(), 2 * servedLines(3, queryLength()).size());
  // The order between the two connections is not fixed, so each line is counted instead. A count
  // of exactly 2 works because the eleven lines differ from one another, which holds as long as
  // the query length is not 3 as well.
  for (const std::string& line : servedLines(3, queryLength()))
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 2) << line;
}

TEST_F(DaemonService, RefusedRequestsAreLoggedAndTheNextClientIsServed) {
  const std::vector<float>& xyz = queryChain().xyz;
  const uint32_t length = queryLength();
  const std::string full = requestBytes(2, length, 0, xyz);
  // The limits are tested one step outside: 100001 results, and lengths of 5001 and 0. The short
  // coordinates lack their last 5 bytes, and the short header stops after 6.
  const struct {
    const char* name;
    std::string bytes;
    const char* line;
  } cases[] = {
      {"too many results", requestBytes(100001, length, 0, xyz), "Request refused: result count above 100000"},
      {"query too long", requestBytes(2, 5001, 0, helixCoordinates(5001)),
       "Request refused: query length outside 1 to 5000"},
      {"empty query", requestBytes(2, 0, 0, {}), "Request refused: query length outside 1 to 5000"},
      {"short coordinates", full.substr(0, full.size() - 5),
       "Peer closed the connection before the request was complete"},
      {"short header", full.substr(0, 6), "Peer closed the connection before the request was complete"},
  };
  for (const auto& c : cases) {
    // Taken anew for each case, since the good request at the end of the previous case has added
    // its own lines.
    const size_t since = fileLines(*dir / "qel.log").size();
    const int fd = connectToService();
    ASSERT_GE(fd, 0);
    // The result is not checked, because a daemon that refuses early may close the connection
    // while the rest is still being sent.
    sendInPieces(fd, c.bytes, {1u << 16});
    // Closing only the sending side lets the daemon see the end of the input, which the two short
    // cases depend on, while this side can still read until the daemon closes.
    shutdown(fd, SHUT_WR);
    EXPECT_EQ(readUntilClosed(fd), "") << c.name;
    close(fd);
    const std::vector<std::string> lines = newLogLines(since);
    // Guards the index below: size() - 2 would wrap around on a shorter list.
    ASSERT_GE(lines.size(), 2u) << c.name;
    EXPECT_EQ(lines[lines.size() - 2], c.line) << c.name;
    EXPECT_EQ(lines.back(), "Connection closed") << c.name;
    EXPECT_EQ(parseResponse(askService(full)).size(), 2u) << c.name;
  }
  EXPECT_TRUE(isRunning(daemon->pid));
}

TEST_F(DaemonService, ClientGoneBeforeTheResponseDoesNotStopTheDaemon) {
  const int fd = connectToService();
  ASSERT_GE(fd, 0);
  // 100000 is the largest count accepted, and at 8 bytes an entry it makes a response of 800000
  // bytes for a client that has already left.
  ASSERT_TRUE(sendInPieces(fd, requestBytes(100000, queryLength(), 0, queryChain().xyz), {1u << 20}));
  close(fd);
  // With the socket closed there is no response to wait for, so the log is the sign that the
  // daemon has finished with this connection.
  ASSERT_TRUE(waitForNewLastLine("Connection closed", 60));
  const std::vector<std::string> lines = newLogLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "ERROR writing to socket");
  EXPECT_TRUE(isRunning(daemon->pid));
  expectRanking(askService(requestBytes(3, queryLength(), 0, queryChain().xyz)), 3);
}

TEST_F(DaemonService, MoreResultsThanSequences) {
  const uint32_t count = static_cast<uint32_t>(sharedChains().size());
  const std::vector<RankedEntry> got =
      parseResponse(askService(requestBytes(count + 3, queryLength(), 0, queryChain().xyz)));
  ASSERT_EQ(got.size(), count + 3u);
  // Ranks beyond the database are still sent, with the largest 32-bit value as index. The response
  // keeps the length asked for, count + 3 entries.
  for (uint32_t k = count; k < count + 3; ++k) EXPECT_EQ(got[k].index, 4294967295u) << k;
}

// Waits out the shipped 30-second silence limit once.
TEST_F(DaemonService, SilentPeerIsDroppedAfterThirtySeconds) {
  const int silent = connectToService();
  ASSERT_GE(silent, 0);
  const auto start = std::chrono::steady_clock::now();
  // The 60 here only has to lie above the 40-second bound checked below, so that a late drop shows
  // up as a failed bound.
  EXPECT_EQ(readUntilClosed(silent, 60), "");
  const auto waited = std::chrono::steady_clock::now() - start;
  close(silent);
  // The clock starts after the connection is made, so the daemon's own 30 seconds may have begun
  // slightly earlier; the lower bound leaves a second for that.
  EXPECT_GE(waited, std::chrono::seconds(29));
  EXPECT_LT(waited, std::chrono::seconds(40));
  EXPECT_EQ(newLogLines(), (std::vector<std::string>{"Connection established",
                                                     "Connection received, number of results :",
                                                     "No data from peer for 30 seconds, request dropped",
                                                     "Connection closed"}));
  expectRanking(askService(requestBytes(3, queryLength(), 0, queryChain().xyz)), 3);
}
