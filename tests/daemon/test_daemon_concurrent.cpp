// The daemon with many clients at once, on a port of its own: mixed bursts,
// a client that drips its request, and each bound on a connection.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "daemon_process.h"
#include "port_client.h"
#include "request_bytes.h"
#include "scratch_dir.h"
#include "service_dir.h"
#include "test_database.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Valid and Split clients send a whole good request and must get an answer. Truncated, Random and
// Oversized ones send bytes the daemon must refuse, and Resetting ones send a good request but
// break the connection without reading.
enum class Kind { Valid, Split, Truncated, Random, Oversized, Resetting };

// The first four fields are the plan set before the run, the rest is the outcome runClient fills
// in. The ending starts as TimedOut, so a client whose sending failed does not pass for one that
// was closed properly.
struct Client {
  Kind kind = Kind::Valid;
  size_t chain = 0;
  uint32_t resultCount = 0;
  int variant = 0;
  bool connected = false;
  Ending ending = Ending::TimedOut;
  std::string response;
  double seconds = 0;
};

// Three floats make one residue, so a chain of 30 coordinates is sent with query length 10.
std::string queryOf(const Client& c) {
  const std::vector<float>& xyz = sharedChains()[c.chain].xyz;
  return requestBytes(c.resultCount, static_cast<uint32_t>(xyz.size() / 3), 0, xyz);
}

// The variant picks the flavour of bad request, so the bytes depend on the client's number alone
// and are the same in each run.
std::string badRequest(const Client& c) {
  const std::string whole = queryOf(c);
  const std::vector<float>& xyz = sharedChains()[c.chain].xyz;
  const uint32_t length = static_cast<uint32_t>(xyz.size() / 3);
  switch (c.kind) {
    case Kind::Truncated: {
      // The cuts end inside the first header field, right after the 12-byte header, and 5 bytes
      // short of the end, which loses the last float and one byte of the float before it.
      const size_t cut[3] = {2, 12, whole.size() - 5};
      return whole.substr(0, cut[c.variant % 3]);
    }
    case Kind::Random: {
      std::mt19937 random(static_cast<unsigned>(c.variant));
      // The length is 1 to 64 bytes, never 0. Seeding with the variant makes a failing client
      // reproducible.
      std::string bytes(1 + random() % 64, '\0');
      for (char& b : bytes) b = static_cast<char>(random());
      return bytes;
    }
    default: {
      // The first two are each one above a limit, 100000 results and 5000 residues; the third has
      // the largest value in both fields. The coordinates sent do not match the claimed length in
      // the last two, so the header alone has to lead to refusal.
      const std::string over[3] = {requestBytes(100001, length, 0, xyz), requestBytes(3, 5001, 0, {1, 2, 3}),
                                   requestBytes(0xffffffffu, 0xffffffffu, 0, {})};
      return over[c.variant % 3];
    }
  }
}

// Runs in the client's own thread and writes only to c, so no lock is needed. On a failed connect
// it returns with connected still false, and the time covers everything from connecting to
// closing.
void runClient(Client& c, int port) {
  const auto start = Clock::now();
  const int fd = connectToPort(port);
  if (fd < 0) return;
  c.connected = true;
  switch (c.kind) {
    case Kind::Valid:
      if (sendAll(fd, queryOf(c))) c.response = readToEnd(fd, 60, &c.ending);
      break;
    case Kind::Split:
      // The piece sizes cut across field borders: 1 + 3 bytes complete the first field, 7 more
      // reach byte 11, and the next 2 straddle the end of the header at byte 12.
      if (sendInPieces(fd, queryOf(c), {1, 3, 7, 2, 5, 11, 13, 64})) c.response = readToEnd(fd, 60, &c.ending);
      break;
    case Kind::Truncated:
    case Kind::Random:
    case Kind::Oversized:
      if (sendAll(fd, badRequest(c))) {
        // Closing only the sending side tells the daemon that no more bytes will come, while
        // anything it sends back can still be read.
        shutdown(fd, SHUT_WR);
        c.response = readToEnd(fd, 60, &c.ending);
      }
      break;
    case Kind::Resetting: {
      sendAll(fd, queryOf(c));
      // Lingering switched on with a time of 0 makes the close below send a reset instead of an
      // orderly end, so it must be set before that close.
      const linger reset = {1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      break;
    }
  }
  close(fd);
  c.seconds = std::chrono::duration<double>(Clock::now() - start).count();
}

// Repeats the pattern over the clients, one letter each; a letter not named here, such as 'a',
// gives a Resetting client. The pattern must not be empty, because its size is used as a divisor.
std::vector<Client> makeClients(size_t count, const std::string& pattern) {
  static const uint32_t resultCounts[] = {1, 3, 6, 9};
  std::vector<Client> clients(count);
  for (size_t k = 0; k < count; ++k) {
    const char letter = pattern[k % pattern.size()];
    clients[k].kind = letter == 'v'   ? Kind::Valid
                      : letter == 's' ? Kind::Split
                      : letter == 't' ? Kind::Truncated
                      : letter == 'r' ? Kind::Random
                      : letter == 'o' ? Kind::Oversized
                                      : Kind::Resetting;
    // Stepping by 3 and wrapping at the number of chains gives neighbouring clients different
    // queries, as long as that number does not divide 3.
    clients[k].chain = (3 * k) % sharedChains().size();
    clients[k].resultCount = resultCounts[k % 4];
    clients[k].variant = static_cast<int>(k);
  }
  return clients;
}

// Every client in its own thread, all let go at the same moment.
void runTogether(std::vector<Client>& clients, int port) {
  std::mutex mutex;
  std::condition_variable go;
  // Guarded by the mutex. A thread that reaches the wait only after the notification finds this
  // true and goes on, so no wake-up can be lost.
  bool started = false;
  std::vector<std::thread> threads;
  // Each thread keeps a pointer into the vector, so the vector must not grow or move before the
  // joins below.
  for (Client& c : clients)
    threads.emplace_back([&, client = &c] {
      {
        std::unique_lock<std::mutex> lock(mutex);
        go.wait(lock, [&] { return started; });
      }
      // Runs after the lock's scope has ended; holding the mutex here would let the clients go
      // only one after another.
      runClient(*client, port);
    });
  {
    std::lock_guard<std::mutex> lock(mutex);
    started = true;
  }
  go.notify_all();
  // Once all threads are joined, the caller can read the outcomes without a lock.
  for (std::thread& t : threads) t.join();
}

bool isValid(const Client& c) { return c.kind == Kind::Valid || c.kind == Kind::Split; }

// Compares with a ranking computed in the test itself from the same chains. A failed ASSERT leaves
// only this function, so the calling test goes on to its other clients and still stops its daemon.
void expectAnswer(const Client& c, const std::vector<TestChain>& database, size_t number) {
  SCOPED_TRACE("client " + std::to_string(number));
  ASSERT_TRUE(c.connected);
  EXPECT_EQ(c.ending, Ending::Closed);
  const std::vector<RankedEntry> want = expectedRanking(database, sharedChains()[c.chain].xyz, c.resultCount);
  // Each result takes 8 bytes, so 9 results make 72. The size is checked first because the loop
  // indexes the parsed entries up to resultCount.
  ASSERT_EQ(c.response.size(), 8u * c.resultCount);
  const std::vector<RankedEntry> got = parseResponse(c.response);
  for (size_t k = 0; k < c.resultCount; ++k) {
    if (k < want.size()) {
      EXPECT_EQ(got[k].index, want[k].index) << "rank " << k;
      EXPECT_FLOAT_EQ(got[k].score, want[k].score) << "rank " << k;
    } else {
      // When more results are asked for than the database has chains, the spare places carry the
      // largest 32-bit index. Their score is not compared.
      EXPECT_EQ(got[k].index, 4294967295u) << "rank " << k;
    }
  }
}

size_t count(const std::vector<std::string>& lines, const std::string& wanted) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), wanted));
}

// Every line is one the daemon writes, whole: a known text or a number.
void expectWholeLines(const std::vector<std::string>& lines) {
  // Messages about deadlines and the connection limit are not in this set, so a burst that runs
  // into one of them fails here.
  static const std::set<std::string> known = {
      "DB file found !", "Loading database into GPU memory", "Connection established",
      "Connection received, number of results :", "Querying DB on GPU...", "Loading query to GPU...",
      "Launching kernel...", "Reading results from GPU...", "Sorting results...", "Sending results...",
      "Connection closed", "Request refused: result count above 100000",
      "Request refused: query length outside 1 to 5000",
      "Peer closed the connection before the request was complete", "ERROR reading from socket",
      "ERROR reading values from socket", "ERROR writing to socket", "terminate signal catched", ""};
  for (const std::string& line : lines) {
    // An empty line passes as well, since nothing in it is outside the set of digits and minus.
    const bool number = line.find_first_not_of("-0123456789") == std::string::npos;
    EXPECT_TRUE(number || known.count(line) == 1) << "torn or unknown line: " << line;
  }
}

// Moves this process (the calling thread and what it starts) into a network
// namespace of its own, with loopback up and TCP send buffers of at most
// 64 kB; false when that is not permitted.
bool privateNetworkWithSmallSendBuffers() {
  // Only the calling thread moves, and threads and processes started later inherit the namespace.
  // The move is not undone, and it has to come before the daemon starts.
  if (unshare(CLONE_NEWNET) != 0) return false;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq loopback = {};
  std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
  // A new namespace has its loopback down. The present flags are read first so that setting IFF_UP
  // keeps the others, and the comma expression only keeps the chain of conditions true.
  const bool up = ioctl(fd, SIOCGIFFLAGS, &loopback) == 0 && ((loopback.ifr_flags |= IFF_UP), true) &&
                  ioctl(fd, SIOCSIFFLAGS, &loopback) == 0;
  close(fd);
  // The three numbers are the minimum, default and maximum size in bytes, and they apply to the
  // current network namespace.
  std::ofstream limits("/proc/sys/net/ipv4/tcp_wmem");
  limits << "4096 16384 65536\n";
  // Closing flushes the text, so a write the kernel refuses shows up in good() below.
  limits.close();
  return up && limits.good();
}

}  // namespace

TEST(DaemonConcurrent, MixedBurstOf240ClientsAnswersEveryValidOneAndResetsNone) {
  ServiceDir dir;
  PortDaemon daemon(dir.path);
  ASSERT_EQ(daemon.start.status, 0) << daemon.start.err;
  ASSERT_GT(daemon.pid, 0);
  std::vector<Client> clients = makeClients(240, "vsvtvrvovasv");
  // The 12-letter pattern runs 20 times: each round has 8 good requests (six 'v', two 's'), 3 bad
  // ones and one reset.
  runTogether(clients, daemon.port);
  size_t valid = 0;
  double slowest = 0;
  for (size_t k = 0; k < clients.size(); ++k) {
    const Client& c = clients[k];
    if (isValid(c)) {
      ++valid;
      slowest = std::max(slowest, c.seconds);
      expectAnswer(c, sharedChains(), k);
    } else if (c.kind != Kind::Resetting) {
      EXPECT_TRUE(c.connected) << k;
      // Any ending but a timeout will do for a refused client; only the good ones must see an
      // orderly close.
      EXPECT_NE(c.ending, Ending::TimedOut) << "left open: client " << k;
      EXPECT_EQ(c.response, "") << "a refused request got bytes back: client " << k;
    }
  }
  EXPECT_EQ(valid, 160u);
  EXPECT_LT(slowest, 20.0);
  // The log is read after the daemon has ended, so the counts below cover its complete output.
  EXPECT_EQ(daemon.stop(), 0);
  const std::vector<std::string> lines = fileLines(dir.path / "qel.log");
  EXPECT_EQ(count(lines, "Connection established"), 240u);
  EXPECT_EQ(count(lines, "Connection closed"), 240u);
  const size_t sent = count(lines, "Sending results...");
  EXPECT_GE(sent, valid);
  EXPECT_LE(sent, valid + 20);  // the resetting ones are answered when read before the reset
  expectWholeLines(lines);
}

TEST(DaemonConcurrent, DripFeedingClientHoldsUpNoOneAndIsDroppedAtTheRequestDeadline) {
  ServiceDir dir;
  PortDaemon daemon(dir.path, {"--request-seconds", "2"});
  ASSERT_EQ(daemon.start.status, 0) << daemon.start.err;
  const TestChain& query = sharedChains()[2];
  const uint32_t length = static_cast<uint32_t>(query.xyz.size() / 3);
  const std::string request = requestBytes(4, length, 0, query.xyz);

  const int dripper = connectToPort(daemon.port);
  ASSERT_GE(dripper, 0);
  const auto dripStart = Clock::now();
  std::atomic<bool> dripping{true};
  std::thread drip([&] {
    // One byte every 50 ms: never silent, never complete within 2 s.
    for (size_t k = 0; k < request.size() && dripping.load(); ++k) {
      // MSG_NOSIGNAL turns sending to a closed connection into an error that ends the loop;
      // otherwise SIGPIPE would end the test process.
      if (send(dripper, &request[k], 1, MSG_NOSIGNAL) != 1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  // Gives the daemon time to take up the slow client first, so the next one really arrives while
  // it is being served.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto start = Clock::now();
  Client other;
  other.chain = 4;
  other.resultCount = 3;
  runClient(other, daemon.port);
  const double waited = std::chrono::duration<double>(Clock::now() - start).count();
  expectAnswer(other, sharedChains(), 0);
  // The slow client has about 1.7 s left at this point, so an answer within 1.5 s cannot have
  // waited for it to be dropped.
  EXPECT_LT(waited, 1.5);

  Ending ending;
  EXPECT_EQ(readToEnd(dripper, 10, &ending), "");
  const double held = std::chrono::duration<double>(Clock::now() - dripStart).count();
  dripping = false;
  // The thread is joined before the descriptor is closed, so it cannot send on a number that has
  // since been reused.
  drip.join();
  close(dripper);
  EXPECT_NE(ending, Ending::TimedOut);
  // The clock starts after connecting, which may be a little later than the accept, hence 1.9
  // rather than 2.
  EXPECT_GE(held, 1.9);
  EXPECT_LT(held, 4.0);
  const std::vector<std::string> lines = fileLines(dir.path / "qel.log");
  EXPECT_EQ(count(lines, "Request not complete within 2 seconds of accept, request dropped"), 1u);
  EXPECT_EQ(daemon.stop(), 0);
}

TEST(DaemonConcurrent, ConnectionsBeyondTheLimitAreClosedAtOnce) {
  ServiceDir dir;
  PortDaemon daemon(dir.path, {"--max-connections", "3"});
  ASSERT_EQ(daemon.start.status, 0) << daemon.start.err;
  int idle[3];
  for (int& fd : idle) {
    fd = connectToPort(daemon.port);
    ASSERT_GE(fd, 0);
  }
  ASSERT_TRUE(waitForLogLine(dir.path, "Connection received, number of results :", 10));
  const int extra = connectToPort(daemon.port);
  ASSERT_GE(extra, 0);
  const auto start = Clock::now();
  Ending ending;
  EXPECT_EQ(readToEnd(extra, 10, &ending), "");
  EXPECT_NE(ending, Ending::TimedOut);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  close(extra);
  EXPECT_TRUE(waitForLogLine(dir.path, "Connection refused: 3 connections open", 5));

  close(idle[0]);
  // Wait until the daemon has noticed the closed connection; connecting sooner could still find
  // all 3 places taken and be refused.
  ASSERT_TRUE(waitForLogLine(dir.path, "Peer closed the connection before the request was complete", 5));
  Client client;
  client.chain = 1;
  client.resultCount = 2;
  runClient(client, daemon.port);
  expectAnswer(client, sharedChains(), 0);
  close(idle[1]);
  close(idle[2]);
  EXPECT_EQ(daemon.stop(), 0);
}

TEST(DaemonConcurrent, ResponseNotReadInTimeIsDroppedAndOthersAreServed) {
  // Loopback's send buffers take several megabytes, more than any response;
  // in a network of its own this process caps them at 64 kB.
  if (!privateNetworkWithSmallSendBuffers()) GTEST_SKIP() << "no network namespace of its own";
  ServiceDir dir;
  PortDaemon daemon(dir.path, {"--response-seconds", "1"});
  ASSERT_EQ(daemon.start.status, 0) << daemon.start.err;
  // A small receive window and no reading: 800 kB cannot all go out.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int small = 4096;
  // Set before connecting, because the receive window offered to the daemon is settled from then
  // on.
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(daemon.port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const TestChain& query = sharedChains()[0];
  // 100000 is the largest count the daemon accepts; at 8 bytes each the response is 800000 bytes,
  // far beyond the 64 kB send buffer and this small window.
  ASSERT_TRUE(sendAll(fd, requestBytes(100000, static_cast<uint32_t>(query.xyz.size() / 3), 0, query.xyz)));
  // From here the daemon is busy with a response nobody reads, which is the state the second
  // client must not suffer from.
  ASSERT_TRUE(waitForLogLine(dir.path, "Sending results...", 10));
  Client other;
  other.chain = 3;
  other.resultCount = 5;
  runClient(other, daemon.port);
  expectAnswer(other, sharedChains(), 0);
  EXPECT_TRUE(waitForLogLine(dir.path, "Response not read within 1 second, response dropped", 5));
  close(fd);
  EXPECT_EQ(daemon.stop(), 0);
}
