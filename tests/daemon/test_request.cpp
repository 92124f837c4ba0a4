/*
 * Exercises readRequest and writeFully over local socket pairs, with the test playing the client.
 * A request is a 12-byte header of result count, query length and kernel parameter, followed by
 * three floats per residue. The readRequest tests run in a scratch directory, so the relative
 * qel.log holds just their own lines, and they check those lines along with the return value.
 * Where data must flow while the other end is working, one side runs in a second thread.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "scratch_dir.h"
#include "request.h"
#include "request_bytes.h"
#include "socket_io.h"

namespace {

// Owns both ends and closes what is still open on destruction. If socketpair fails, both stay -1
// and later calls on them fail.
struct SocketPair {
  int server = -1;
  int client = -1;
  SocketPair() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
      server = fds[0];
      client = fds[1];
    }
  }
  ~SocketPair() {
    if (server >= 0) close(server);
    closeClient();
  }
  void closeClient() {
    if (client >= 0) close(client);
    // Forgetting the number keeps the destructor from closing it again, by which time it could
    // belong to another open file.
    client = -1;
  }
  // Sends bytes in pieces of the given sizes (cycled), pausing between them so
  // each piece arrives on its own.
  void sendInPieces(const std::string& bytes, const std::vector<size_t>& sizes) {
    size_t at = 0;
    for (size_t k = 0; at < bytes.size(); ++k) {
      // The last piece is cut to what is left: 7 bytes with sizes {1, 3, 2} go out as 1, 3, 2, 1.
      const size_t piece = std::min(sizes[k % sizes.size()], bytes.size() - at);
      ASSERT_EQ(write(client, bytes.data() + at, piece), static_cast<ssize_t>(piece));
      at += piece;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
};

// A silence limit of 2000 milliseconds and no wake descriptor, so a read that stalls ends instead
// of hanging the test.
const ReceivePolicy kQuickPolicy{2000, -1};

struct Received {
  bool ok;
  RequestHeader header;
  std::vector<float> coordinates;
};

Received receive(int fd, const ReceivePolicy& policy = kQuickPolicy) {
  Received result{};
  float* coordinates = nullptr;
  result.ok = readRequest(fd, policy, &result.header, &coordinates);
  // The array comes from readRequest through the out pointer and is the caller's to free; it is
  // copied out first, with its size taken from the header that was read.
  if (coordinates) {
    result.coordinates.assign(coordinates, coordinates + 3 * result.header.queryLength);
    std::free(coordinates);
  }
  return result;
}

}  // namespace

TEST(ReadRequest, AssemblesPiecesOfOddSizesExactly) {
  ScratchDir dir;
  SocketPair pair;
  const std::vector<float> xyz = helixCoordinates(150);
  // This is 12 + 150 * 12 = 1812 bytes. The first pieces end at bytes 1, 4, 6 and 13, so the cuts
  // fall inside header words and inside a float.
  const std::string bytes = requestBytes(10, 150, -7, xyz);
  std::thread client([&] { pair.sendInPieces(bytes, {1, 3, 2, 7, 5, 13, 301}); });
  const Received got = receive(pair.server);
  // The join comes before the ASSERT, because a failed ASSERT returns at once and destroying a
  // thread that is still joinable terminates the program.
  client.join();
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(got.header.resultCount, 10u);
  EXPECT_EQ(got.header.queryLength, 150u);
  EXPECT_EQ(got.header.kernelParam, -7);
  EXPECT_EQ(0, std::memcmp(got.coordinates.data(), xyz.data(), xyz.size() * sizeof(float)));
  EXPECT_EQ(fileLines("qel.log"),
            (std::vector<std::string>{"Connection received, number of results :", "10", "150"}));
}

TEST(ReadRequest, LimitsOfTheHeader) {
  // The log shows both numbers as signed text, with zero as an empty line: 2147483648 appears as
  // -2147483648 and 4294967295 as -1. Both numbers are logged even when the first one already
  // causes the refusal.
  const struct {
    uint32_t resultCount;
    uint32_t queryLength;
    bool accepted;
    const char* loggedCount;
    const char* loggedLength;
    const char* refusal;
  } cases[] = {
      {0, 1, true, "", "1", nullptr},
      {100000, 5000, true, "100000", "5000", nullptr},
      {100001, 10, false, "100001", "10", "Request refused: result count above 100000"},
      {2147483648u, 10, false, "-2147483648", "10", "Request refused: result count above 100000"},
      {5, 0, false, "5", "", "Request refused: query length outside 1 to 5000"},
      {5, 5001, false, "5", "5001", "Request refused: query length outside 1 to 5000"},
      {5, 4294967295u, false, "5", "-1", "Request refused: query length outside 1 to 5000"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    SocketPair pair;
    // A refused request is sent as a bare header, so the refusal has to come without waiting for
    // coordinates.
    const uint32_t sent = c.accepted ? c.queryLength : 0;
    const std::string bytes = requestBytes(c.resultCount, c.queryLength, 0, helixCoordinates(sent));
    std::thread client([&] { pair.sendInPieces(bytes, {65536}); });
    const Received got = receive(pair.server);
    client.join();
    EXPECT_EQ(got.ok, c.accepted) << c.resultCount << " " << c.queryLength;
    std::vector<std::string> expected{"Connection received, number of results :", c.loggedCount, c.loggedLength};
    if (c.refusal) expected.push_back(c.refusal);
    EXPECT_EQ(fileLines("qel.log"), expected) << c.resultCount << " " << c.queryLength;
  }
}

TEST(ReadRequest, PeerThatClosesEarlyIsDropped) {
  const std::string full = requestBytes(3, 4, 0, helixCoordinates(4));
  const struct {
    // Two bytes complete no word, so only the announcement is logged. Six bytes complete the
    // count, 11 also the length. 12 + 47 stops one byte short of the 48 coordinate bytes.
    size_t sentBytes;
    size_t expectedLines;  // announcement, then N and L as far as they arrived
  } cases[] = {{0, 1}, {2, 1}, {6, 2}, {11, 3}, {12, 3}, {12 + 47, 3}};
  for (const auto& c : cases) {
    ScratchDir dir;
    SocketPair pair;
    pair.sendInPieces(full.substr(0, c.sentBytes), {5});
    pair.closeClient();
    const Received got = receive(pair.server);
    EXPECT_FALSE(got.ok) << c.sentBytes;
    const std::vector<std::string> lines = fileLines("qel.log");
    // The extra line is the one about the closed connection.
    ASSERT_EQ(lines.size(), c.expectedLines + 1) << c.sentBytes;
    EXPECT_EQ(lines.back(), "Peer closed the connection before the request was complete");
  }
}

TEST(ReadRequest, SilentPeerIsDroppedAfterTheSilenceLimit) {
  ScratchDir dir;
  SocketPair pair;
  const std::string bytes = requestBytes(3, 4, 0, helixCoordinates(4));
  // Twenty bytes are the header and 8 of the 48 coordinate bytes. The client end stays open, so
  // the reader sees silence and not an end of stream.
  pair.sendInPieces(bytes.substr(0, 20), {20});
  const auto start = std::chrono::steady_clock::now();
  const Received got = receive(pair.server, ReceivePolicy{300, -1});
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(got.ok);
  // The lower bound leaves 10 milliseconds for timer rounding; the upper one shows that the 300
  // given here was used.
  EXPECT_GE(waited, std::chrono::milliseconds(290));
  EXPECT_LT(waited, std::chrono::milliseconds(2000));
  EXPECT_EQ(fileLines("qel.log").back(), "No data from peer for 300 milliseconds, request dropped");
}

TEST(ReadRequest, PendingStopEndsTheWait) {
  ScratchDir dir;
  SocketPair pair;
  int wake[2];
  ASSERT_EQ(pipe(wake), 0);
  // The byte makes wake[0] readable before the read starts. The client sends nothing and stays
  // open, so the pipe is what ends the wait.
  ASSERT_EQ(write(wake[1], "x", 1), 1);
  const Received got = receive(pair.server, ReceivePolicy{-1, wake[0]});
  close(wake[0]);
  close(wake[1]);
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(fileLines("qel.log").back(), "Request dropped: stop or reload pending");
}

TEST(ReadRequest, SocketErrorGivesTheReadErrorLine) {
  ScratchDir dir;
  {
    // The temporary stream is destroyed at the end of the statement, so the bytes are in the file
    // before it is opened for reading.
    std::ofstream("not-a-socket") << std::string(64, 'x');
  }
  const int fd = open("not-a-socket", O_RDONLY);
  ASSERT_GE(fd, 0);
  // Socket calls fail on a regular file, even though this one holds more bytes than a header
  // needs.
  const Received got = receive(fd);
  close(fd);
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(fileLines("qel.log"),
            (std::vector<std::string>{"Connection received, number of results :", "ERROR reading from socket"}));
}

TEST(WriteFully, PeerGoneIsAFailureNotASignal) {
  SocketPair pair;
  pair.closeClient();
  const std::string data(1 << 20, 'r');
  // Writing to a socket whose peer is gone raises SIGPIPE by default, which would end the whole
  // test program before this expectation is checked.
  EXPECT_FALSE(writeFully(pair.server, data.data(), data.size()));
}

TEST(WriteFully, LargeResponseArrivesWhole) {
  SocketPair pair;
  std::string data(800000, '\0');
  // Neighbouring bytes differ, so a lost, repeated or swapped stretch is likely to show in the
  // comparison.
  for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<char>(k * 7);
  std::string got;
  // The reader has to run alongside the write, since a blocking write of this size can fill the
  // socket buffer and then wait for someone to drain it.
  std::thread reader([&] {
    char chunk[4096];
    for (ssize_t n; (n = read(pair.client, chunk, sizeof chunk)) > 0;) got.append(chunk, n);
  });
  EXPECT_TRUE(writeFully(pair.server, data.data(), data.size()));
  // This gives the reader its end of stream. Without it the last read would block, and so would
  // the join.
  shutdown(pair.server, SHUT_WR);
  reader.join();
  EXPECT_EQ(got, data);
}
