// Requests read as their bytes arrive on a non-blocking socket, the way the
// event loop reads them.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "request_bytes.h"
#include "extended_wire.h"
#include "request_stream.h"
#include "scratch_dir.h"

namespace {

// A connected pair of local stream sockets, both ends non-blocking. Both descriptors stay -1 if
// socketpair fails. A test that closes the client itself must set it back to -1, or the destructor
// would close that number a second time.
struct Pair {
  int server = -1, client = -1;
  Pair() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) == 0) {
      server = fds[0];
      client = fds[1];
    }
  }
  ~Pair() {
    close(server);
    if (client >= 0) close(client);
  }
};

struct Outcome {
  std::vector<ReadProgress> steps;  // after each piece
  PendingRequest request;
  std::vector<std::string> log;
  std::string leftOver;  // bytes still in the socket afterwards
};

// Feeds bytes in pieces of the given sizes (cycled), reading after each
// piece; closes the client side after the last one when closeAfter.
Outcome feed(const std::string& bytes, const std::vector<size_t>& sizes, bool closeAfter = false) {
  // dir has to outlive the read of qel.log further down, which uses a relative name.
  ScratchDir dir("qel-request-stream");
  Pair pair;
  Outcome out;
  size_t at = 0;
  // sizes must not be empty, since k is taken modulo its length, and needs a non-zero entry for
  // the loop to advance. With {3, 5}, 11 bytes go out as 3, 5 and 3.
  for (size_t k = 0; at < bytes.size(); ++k) {
    const size_t piece = std::min(sizes[k % sizes.size()], bytes.size() - at);
    EXPECT_EQ(write(pair.client, bytes.data() + at, piece), static_cast<ssize_t>(piece));
    at += piece;
    // The close comes before the read of the last piece, so that read can meet the end of the
    // stream as well as the bytes. Closing afterwards would end the loop with NeedMore and the
    // closed connection would go unseen.
    if (closeAfter && at == bytes.size()) {
      close(pair.client);
      pair.client = -1;
    }
    out.steps.push_back(readAvailable(pair.server, &out.request));
    // Complete and Dropped both end the feeding. at then tells how many bytes were sent, and the
    // remainder goes out below.
    if (out.steps.back() != ReadProgress::NeedMore) break;
  }
  // What follows the request is sent anyway: it must stay unread.
  if (at < bytes.size() && pair.client >= 0) {
    EXPECT_EQ(write(pair.client, bytes.data() + at, bytes.size() - at), static_cast<ssize_t>(bytes.size() - at));
  }
  char rest[256];
  // An empty socket gives -1 and a closed peer 0; both leave leftOver empty.
  const ssize_t n = recv(pair.server, rest, sizeof rest, MSG_DONTWAIT);
  if (n > 0) out.leftOver.assign(rest, static_cast<size_t>(n));
  out.log = fileLines("qel.log");
  return out;
}

}  // namespace

TEST(RequestStream, AssemblesPiecesOfAnySizeAndReadsNothingPastTheRequest) {
  const std::vector<float> xyz = helixCoordinates(7);
  const std::string request = requestBytes(3, 7, -2, xyz);
  // One-byte pieces end the request exactly before "next", which feed then sends separately. The
  // 65536-byte piece brings request and "next" in a single write, so there the reader itself has
  // to stop at the request's end.
  for (const std::vector<size_t>& sizes : std::vector<std::vector<size_t>>{{1}, {3, 5}, {11, 1, 2}, {1u << 16}}) {
    SCOPED_TRACE(sizes.size());
    const Outcome out = feed(request + "next", sizes);
    ASSERT_FALSE(out.steps.empty());
    EXPECT_EQ(out.steps.back(), ReadProgress::Complete);
    for (size_t k = 0; k + 1 < out.steps.size(); ++k) EXPECT_EQ(out.steps[k], ReadProgress::NeedMore) << k;
    EXPECT_EQ(out.request.header.resultCount, 3u);
    EXPECT_EQ(out.request.header.queryLength, 7u);
    EXPECT_EQ(out.request.header.kernelParam, -2);
    // The sizes must agree before memcmp reads xyz.size() * 4 bytes from both arrays.
    ASSERT_EQ(out.request.coordinates.size(), xyz.size());
    EXPECT_EQ(std::memcmp(out.request.coordinates.data(), xyz.data(), xyz.size() * 4), 0);
    // Count and length appear once each, however many reads the header took.
    EXPECT_EQ(out.log, (std::vector<std::string>{"3", "7"}));
    EXPECT_EQ(out.leftOver.substr(0, 4), "next");
  }
}

TEST(RequestStream, EveryReasonToDropIsLoggedOnce) {
  // Six bytes of this hold the first word and half of the second, so the log of that case has the
  // result count but no query length.
  const std::string whole = requestBytes(2, 4, 0, helixCoordinates(4));
  const struct {
    const char* name;
    std::string bytes;
    bool closeAfter;
    std::vector<std::string> log;
  } cases[] = {
      {"too many results", requestBytes(100001, 4, 0, {}), false,
       {"100001", "4", "Request refused: result count above 100000"}},
      {"empty query", requestBytes(2, 0, 0, {}), false, {"2", "", "Request refused: query length outside 1 to 5000"}},
      {"closed inside the header", whole.substr(0, 6), true,
       {"2", "Peer closed the connection before the request was complete"}},
      {"closed inside the coordinates", whole.substr(0, whole.size() - 1), true,
       {"2", "4", "Peer closed the connection before the request was complete"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Pieces of 5 split the six-byte case into 5 and 1, with the close just before the second
    // read. The two refused headers keep the client open, so their drop comes from the values
    // alone.
    const Outcome out = feed(c.bytes, {5}, c.closeAfter);
    ASSERT_FALSE(out.steps.empty());
    EXPECT_EQ(out.steps.back(), ReadProgress::Dropped);
    // The whole log is compared, so a reason written twice would fail here.
    EXPECT_EQ(out.log, c.log);
  }
}

// An extended request in pieces of any size: complete with its payload, not
// a byte past it, logged by its kind; one announcing more than its kind takes
// is complete at once with the refusal, its payload unread.
TEST(RequestStream, ExtendedRequestsAssembleTheirPayloadOrAreRefusedAtTheHeader) {
  const std::string payload = std::string(12, 'i') + requestBytes(3, 7, 0, helixCoordinates(7));
  // The length is passed apart from the bytes, so a frame can announce more than it carries, as
  // the cut one below does.
  const auto frame = [](uint32_t kind, uint32_t length, const std::string& bytes) {
    std::string out;
    qel::putWord(out, qel::kExtendedMagic);
    qel::putWord(out, kind);
    qel::putWord(out, length);
    return out + bytes;
  };
  // With {13, 2} the first piece holds the three-word header and one payload byte, so the step
  // from header to payload falls inside one read.
  for (const std::vector<size_t>& sizes : std::vector<std::vector<size_t>>{{1}, {3, 5}, {13, 2}, {1u << 16}}) {
    SCOPED_TRACE(sizes.size());
    const Outcome out = feed(frame(qel::kCheckedSearchKind, payload.size(), payload) + "next", sizes);
    ASSERT_FALSE(out.steps.empty());
    EXPECT_EQ(out.steps.back(), ReadProgress::Complete);
    EXPECT_TRUE(out.request.extended);
    EXPECT_EQ(out.request.kind, qel::kCheckedSearchKind);
    EXPECT_EQ(out.request.payload, payload);
    EXPECT_EQ(out.request.refusal, "");
    EXPECT_EQ(out.log, (std::vector<std::string>{"Extended request: checked search"}));
    EXPECT_EQ(out.leftOver.substr(0, 4), "next");
  }
  // The 17 bytes go out as 7 and 7, and the second piece completes the 12-byte header. Its two
  // payload bytes must stay in the socket, where the last three join them to make "abcde".
  const Outcome big = feed(frame(qel::kIdentityKind, 5, "abcde"), {7});
  EXPECT_EQ(big.steps.back(), ReadProgress::Complete);
  EXPECT_EQ(big.request.refusal, "payload of 5 bytes; this kind takes at most 0");
  EXPECT_EQ(big.leftOver, "abcde");
  EXPECT_EQ(big.log, (std::vector<std::string>{"Extended request: identity",
                                               "Extended request refused: payload of 5 bytes; this kind takes at most 0"}));
  // Header and 30 payload bytes make 42, sent as four pieces of 9 and one of 6, with the close
  // before the last read.
  const Outcome cut = feed(frame(qel::kCheckedSearchKind, payload.size(), payload.substr(0, 30)), {9}, true);
  EXPECT_EQ(cut.steps.back(), ReadProgress::Dropped);
  EXPECT_EQ(cut.log.back(), "Peer closed the connection before the request was complete");
}
