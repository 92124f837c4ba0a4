// The real daemon under bursts of concurrent clients: valid, truncated,
// oversized, silent and abandoned requests, and SIGHUP / SIGTERM in the middle.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "search_wire.h"
#include "service_under_test.h"

namespace {

enum class Kind { Valid, Truncated, Oversized, Silent, Abandoning };

struct Client {
  Kind kind = Kind::Valid;
  size_t chain = 0;          // query chain, for valid requests
  uint32_t resultCount = 0;  // for valid requests
  int variant = 0;           // which malformed request
  // Outcome.
  bool connected = false;
  Ending ending = Ending::TimedOut;
  std::string response;
};

// The request of a malformed client, by variant.
std::string malformedRequest(const Client& c) {
  const std::vector<float>& xyz = exampleChains()[c.chain].xyz;
  const uint32_t length = static_cast<uint32_t>(xyz.size() / 3);
  const std::string whole = requestBytes(3, length, 0, xyz);
  if (c.kind == Kind::Truncated) {
    switch (c.variant % 3) {
      case 0: return whole.substr(0, 2);                    // inside the first header word
      case 1: return whole.substr(0, 12);                   // header only
      default: return whole.substr(0, whole.size() - 5);    // coordinates short of five bytes
    }
  }
  switch (c.variant % 3) {
    case 0: return requestBytes(qel::kMaxResultCount + 1, length, 0, xyz);          // too many results
    case 1: return requestBytes(3, qel::kMaxQueryLength + 1, 0, {1.0f, 2.0f, 3.0f});  // too long a query
    default: return requestBytes(0xffffffffu, 0xffffffffu, 0, {});                  // both at their maximum
  }
}

void runClient(Client& c, double connectSeconds, std::atomic<int>& answered) {
  const int fd = connectToService(connectSeconds);
  if (fd < 0) return;
  c.connected = true;
  switch (c.kind) {
    case Kind::Valid: {
      const std::vector<float>& xyz = exampleChains()[c.chain].xyz;
      if (sendAll(fd, requestBytes(c.resultCount, static_cast<uint32_t>(xyz.size() / 3), 0, xyz)))
        c.response = readToEnd(fd, 60.0, &c.ending);
      if (!c.response.empty()) ++answered;
      break;
    }
    case Kind::Truncated:
    case Kind::Oversized:
      // The request goes out whole, then the client waits for the verdict.
      if (sendAll(fd, malformedRequest(c))) {
        if (c.kind == Kind::Truncated) shutdown(fd, SHUT_WR);
        c.response = readToEnd(fd, 60.0, &c.ending);
      }
      break;
    case Kind::Abandoning: {
      // Sends a whole request and resets the connection without reading.
      const std::vector<float>& xyz = exampleChains()[c.chain].xyz;
      sendAll(fd, requestBytes(c.resultCount, static_cast<uint32_t>(xyz.size() / 3), 0, xyz));
      const linger reset = {1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      break;
    }
    case Kind::Silent:
      // Sends at most part of the header, then gives up after a short while.
      if (c.variant % 2 == 1) sendAll(fd, std::string(3, '\0'));
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      break;
  }
  close(fd);
}

// A burst of clients, the kinds following pattern, all started at once.
std::vector<Client> makeBurst(size_t count, const std::string& pattern, size_t seed) {
  static const uint32_t resultCounts[] = {1, 3, 6, 8};
  std::vector<Client> burst(count);
  for (size_t k = 0; k < count; ++k) {
    Client& c = burst[k];
    const char letter = pattern[k % pattern.size()];
    c.kind = letter == 'v'   ? Kind::Valid
             : letter == 't' ? Kind::Truncated
             : letter == 'o' ? Kind::Oversized
             : letter == 'a' ? Kind::Abandoning
                             : Kind::Silent;
    c.chain = (seed + 5 * k) % exampleChains().size();
    c.resultCount = resultCounts[(seed + k) % 4];
    c.variant = static_cast<int>(seed + k);
  }
  return burst;
}

void runBurst(std::vector<Client>& burst, double connectSeconds, std::atomic<int>& answered) {
  std::vector<std::thread> threads;
  for (Client& c : burst) threads.emplace_back(runClient, std::ref(c), connectSeconds, std::ref(answered));
  for (std::thread& t : threads) t.join();
}

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::Valid: return "valid";
    case Kind::Truncated: return "truncated";
    case Kind::Oversized: return "oversized";
    case Kind::Silent: return "silent";
    case Kind::Abandoning: return "abandoning";
  }
  return "?";
}

// Checks one finished client. mayBeDropped: a valid request may have gone
// unanswered (a signal came in its way); what did arrive must still be whole
// and right.
void checkClient(const Client& c, size_t number, bool mayBeDropped) {
  SCOPED_TRACE(std::string(kindName(c.kind)) + " client " + std::to_string(number));
  if (c.kind == Kind::Silent || c.kind == Kind::Abandoning) return;
  if (!mayBeDropped) {
    ASSERT_TRUE(c.connected);
    EXPECT_NE(c.ending, Ending::TimedOut) << "the server left the connection open";
  }
  if (c.kind != Kind::Valid) {
    // A refused request may be reset (its unread bytes), never answered.
    EXPECT_EQ(c.response.size(), 0u) << "a refused request got bytes back";
    return;
  }
  if (mayBeDropped && c.response.empty()) return;
  EXPECT_EQ(c.ending, Ending::Closed) << "an answered request must end in an orderly close";
  std::string why;
  EXPECT_TRUE(sameAnswer(expectedAnswer(exampleChains()[c.chain].xyz, c.resultCount), c.response, &why)) << why;
}

// A valid query answered correctly, as a health check.
void expectServing(double connectSeconds) {
  Client probe;
  probe.chain = 2;
  probe.resultCount = 6;
  std::atomic<int> answered{0};
  runClient(probe, connectSeconds, answered);
  checkClient(probe, 0, false);
}

size_t countLines(const std::vector<std::string>& lines, const std::string& wanted) {
  size_t n = 0;
  for (const std::string& line : lines) n += line == wanted;
  return n;
}

TEST(DaemonLoad, EveryValidRequestOfTenMixedBurstsIsAnsweredCorrectly) {
  ServiceDir dir;
  Daemon daemon;
  ASSERT_TRUE(daemon.start(dir.path));
  std::atomic<int> answered{0};
  // Ten bursts of twenty clients, a new one every half second, so the listen
  // backlog is overrun again and again while earlier bursts are still served.
  std::vector<std::vector<Client>> bursts;
  for (size_t b = 0; b < 10; ++b) bursts.push_back(makeBurst(20, "vtvovsvavtovs", b * 7));
  std::vector<std::thread> waves;
  for (auto& burst : bursts) {
    waves.emplace_back(runBurst, std::ref(burst), 30.0, std::ref(answered));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  for (std::thread& wave : waves) wave.join();
  size_t valid = 0, abandoning = 0, clients = 0;
  for (const auto& burst : bursts) {
    for (const Client& c : burst) {
      checkClient(c, clients++, false);
      valid += c.kind == Kind::Valid;
      abandoning += c.kind == Kind::Abandoning;
    }
  }
  ASSERT_EQ(clients, 200u);
  EXPECT_EQ(static_cast<size_t>(answered.load()), valid);
  ASSERT_TRUE(daemon.running());
  expectServing(10.0);
  const std::vector<std::string> log = dir.logLines();
  EXPECT_EQ(countLines(log, "Connection established"), countLines(log, "Connection closed"));
  // An abandoned request is answered only if it was read before the reset.
  const size_t sent = countLines(log, "Sending results...");
  EXPECT_GE(sent, valid + 1);
  EXPECT_LE(sent, valid + 1 + abandoning);
  EXPECT_EQ(daemon.stop(), 0);
}

TEST(DaemonLoad, HangupInTheMiddleOfABurstLosesNoSentAnswerAndServiceGoesOn) {
  ServiceDir dir;
  Daemon daemon;
  ASSERT_TRUE(daemon.start(dir.path));
  std::atomic<int> answered{0};
  std::vector<Client> burst = makeBurst(40, "vvvtvvovvs", 3);
  std::thread signaller([&] {
    while (answered.load() < 8) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    daemon.signal(SIGHUP);
  });
  runBurst(burst, 60.0, answered);
  signaller.join();
  // A reload is made beside the database in use: no request is dropped.
  for (size_t k = 0; k < burst.size(); ++k) checkClient(burst[k], k, false);
  EXPECT_GE(answered.load(), 8);
  ASSERT_TRUE(daemon.running());
  expectServing(60.0);
  for (int k = 0; k < 6000 && countLines(dir.logLines(), "Reload done") == 0; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::vector<std::string> log = dir.logLines();
  EXPECT_EQ(countLines(log, "hangup signal catched"), 1u);
  EXPECT_EQ(countLines(log, "Reload done"), 1u);
  EXPECT_EQ(daemon.stop(), 0);
}

TEST(DaemonLoad, TerminateInTheMiddleOfABurstLosesNoSentAnswerAndExitsCleanly) {
  ServiceDir dir;
  Daemon daemon;
  ASSERT_TRUE(daemon.start(dir.path));
  std::atomic<int> answered{0};
  std::vector<Client> burst = makeBurst(40, "vvvtvvovvs", 5);
  std::thread signaller([&] {
    while (answered.load() < 8) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    daemon.signal(SIGTERM);
  });
  runBurst(burst, 3.0, answered);
  signaller.join();
  ASSERT_TRUE(daemon.waitForEnd(30.0));
  EXPECT_EQ(daemon.exitStatus, 0);
  for (size_t k = 0; k < burst.size(); ++k) checkClient(burst[k], k, true);
  EXPECT_GE(answered.load(), 8);
  const std::vector<std::string> log = dir.logLines();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "terminate signal catched");
}

}  // namespace
