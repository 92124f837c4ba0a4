// Extended requests off the socket (magic, kind, bounded payload) and the
// search batch's layout: every way to get it wrong refused with a reason.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "extended_frame.h"
#include "request_bytes.h"
#include "request_stream.h"
#include "scratch_dir.h"
#include "search_batch_wire.h"

namespace {

// The values' bytes in host order, used to write headers by hand, including ones the encoders
// would not produce.
std::string words(const std::vector<uint32_t>& values) {
  return std::string(reinterpret_cast<const char*>(values.data()), values.size() * 4);
}

// Feeds bytes in pieces of size piece and reads after each; the last step.
ReadProgress feedPieces(const std::string& bytes, size_t piece, PendingRequest* request, bool closeAfter = false) {
  // Both ends are non-blocking, so a read with nothing left returns instead of hanging the test.
  // Each write must fit the socket buffer whole, as its full length is checked.
  int fds[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
  ReadProgress progress = ReadProgress::NeedMore;
  // Stops as soon as the reader reports something other than NeedMore, so bytes after a refusal or
  // a completed request are not sent.
  for (size_t at = 0; at < bytes.size() && progress == ReadProgress::NeedMore; at += piece) {
    const size_t n = std::min(piece, bytes.size() - at);
    EXPECT_EQ(write(fds[1], bytes.data() + at, n), ssize_t(n));
    // The close comes before the read, so the reader can meet the last bytes and the end of the
    // stream in the same call. The -1 keeps the descriptor from being closed a second time below.
    if (closeAfter && at + n == bytes.size()) close(fds[1]), fds[1] = -1;
    progress = readAvailable(fds[0], request);
  }
  close(fds[0]);
  if (fds[1] >= 0) close(fds[1]);
  return progress;
}

TEST(ExtendedRequest, ReadsKindAndPayloadInAnyPiecesAndLogsThem) {
  const std::string payload = "some payload bytes";
  const std::string request = extendedRequest(77, payload);
  // From one byte at a time up to the whole request in one piece. The log line is expected once in
  // each case, however many reads the header took.
  for (size_t piece : {size_t(1), size_t(3), size_t(5), size_t(1) << 16}) {
    ScratchDir dir("qel-extended");
    PendingRequest pending;
    EXPECT_EQ(feedPieces(request, piece, &pending), ReadProgress::Complete) << piece;
    EXPECT_TRUE(pending.extended);
    EXPECT_EQ(pending.kind, 77u);
    EXPECT_EQ(pending.payload, payload);
    EXPECT_EQ(fileLines("qel.log"), std::vector<std::string>{"Extended request: kind 77, 18 bytes"});
  }
  ScratchDir dir("qel-extended");
  PendingRequest empty;
  // The 12-byte piece is the whole request, three header words and no payload, so it must complete
  // without waiting for more data.
  EXPECT_EQ(feedPieces(extendedRequest(3, ""), 12, &empty), ReadProgress::Complete);
  EXPECT_TRUE(empty.payload.empty());
  // A classic request is still one: its first word is a result count.
  PendingRequest classic;
  EXPECT_EQ(feedPieces(requestBytes(5, 2, 0, helixCoordinates(2)), 7, &classic), ReadProgress::Complete);
  EXPECT_FALSE(classic.extended);
  EXPECT_EQ(classic.header.resultCount, 5u);
}

TEST(ExtendedRequest, RefusesAnOversizePayloadAndDropsACutOne) {
  ScratchDir dir("qel-extended");
  PendingRequest big;
  // Only the header is sent, with a size one above the limit. The refusal therefore has to come
  // from the announced size, before any payload arrives, and after the header has been logged.
  EXPECT_EQ(feedPieces(words({kExtendedMagic, 3, kMaxExtendedPayload + 1}), 12, &big), ReadProgress::Dropped);
  const std::vector<std::string> refused = {"Extended request: kind 3, 67108865 bytes",
                                            "Request refused: payload above 67108864 bytes"};
  EXPECT_EQ(fileLines("qel.log"), refused);
  ScratchDir other("qel-extended");
  PendingRequest cut;
  const std::string request = extendedRequest(3, std::string(100, 'x'));
  // The request is 112 bytes, a 12-byte header and 100 of payload; cutting it at 60 leaves 48
  // payload bytes before the peer closes.
  EXPECT_EQ(feedPieces(request.substr(0, 60), 60, &cut, true), ReadProgress::Dropped);
  EXPECT_EQ(fileLines("qel.log").back(), "Peer closed the connection before the request was complete");
}

TEST(ExtendedRequest, AnswerFramesReadBack) {
  uint32_t status = 9;
  std::string body, why;
  ASSERT_TRUE(parseExtendedAnswer(extendedAnswer(kStatusOk, "body"), &status, &body, &why)) << why;
  EXPECT_EQ(status, kStatusOk);
  EXPECT_EQ(body, "body");
  // Parsing succeeds for a refusal too, since the frame is well formed: the caller has to look at
  // the status, and the body then carries the reason.
  ASSERT_TRUE(parseExtendedAnswer(extendedRefusal(kStatusNoIndex, "no index"), &status, &body, &why));
  EXPECT_EQ(status, kStatusNoIndex);
  EXPECT_EQ(body, "no index");
  // The empty answer has its own message, apart from the short ones, because a daemon that does
  // not know extended requests closes without replying.
  const struct {
    const char* name;
    std::string bytes;
    const char* says;
  } bad[] = {
      {"nothing (an old daemon)", "", "too old"},
      {"cut inside the header", extendedAnswer(0, "abc").substr(0, 7), "short answer"},
      {"cut inside the body", extendedAnswer(0, "abcdef").substr(0, 14), "short answer"},
      {"a classic response", words({1, 2, 3, 4}), "not an extended answer"},
  };
  for (const auto& c : bad) {
    EXPECT_FALSE(parseExtendedAnswer(c.bytes, &status, &body, &why)) << c.name;
    EXPECT_NE(why.find(c.says), std::string::npos) << c.name << ": " << why;
  }
}

TEST(SearchBatch, PayloadReadsBackAndBadOnesAreRefused) {
  SearchBatch batch;
  batch.mode = kPrefilteredSearch;
  batch.resultCount = 12;
  // A negative value shows that the sign survives the trip through a 32-bit word.
  batch.kernelParam = -3;
  batch.lengths = {2, 3};
  // The coordinates of all queries lie end to end, so 5 residues cover the lengths 2 and 3.
  batch.coordinates = helixCoordinates(5);
  SearchBatch read;
  std::string why;
  ASSERT_TRUE(parseSearchBatch(encodeSearchBatch(batch), &read, &why)) << why;
  EXPECT_EQ(read.mode, batch.mode);
  EXPECT_EQ(read.resultCount, 12u);
  EXPECT_EQ(read.kernelParam, -3);
  EXPECT_EQ(read.lengths, batch.lengths);
  EXPECT_EQ(read.coordinates, batch.coordinates);

  // Two residues of three 4-byte floats, 24 bytes. Their values do not matter, only their number.
  const std::string coords(12 * 2, '\0');
  // The words are mode, result count, kernelParam, query count and then one length per query. In
  // the last row 100 queries of 100000 results would make 10 million hits; it gives only one
  // length and no coordinates, so the answer's size has to be checked before the lengths are.
  // Messages number the queries from 1.
  const struct {
    const char* name;
    std::string payload;
    const char* says;
  } bad[] = {
      {"short header", words({0, 1, 0}), "shorter than its 16-byte header"},
      {"mode 2", words({2, 1, 0, 1, 2}) + coords, "search mode must be 0"},
      {"too many results", words({0, 100001, 0, 1, 2}) + coords, "result count above 100000"},
      {"no query", words({0, 1, 0, 0}), "query count outside"},
      {"lengths missing", words({0, 1, 0, 2, 2}), "shorter than its query lengths"},
      {"an empty query", words({0, 1, 0, 1, 0}), "query 1: length outside 1 to 5000"},
      {"a query too long", words({0, 1, 0, 2, 2, 5001}), "query 2: length outside"},
      {"coordinates missing", words({0, 1, 0, 1, 2}) + coords.substr(1), "its lengths announce"},
      {"bytes after the coordinates", words({0, 1, 0, 1, 2}) + coords + "x", "its lengths announce"},
      {"an answer too large", words({0, 100000, 0, 100, 2}), "the answer would exceed"},
  };
  for (const auto& c : bad) {
    EXPECT_FALSE(parseSearchBatch(c.payload, &read, &why)) << c.name;
    EXPECT_NE(why.find(c.says), std::string::npos) << c.name << ": " << why;
  }
}

TEST(SearchBatch, AnswerBodyReadsBackPerQuery) {
  // The body opens with the number of queries, and each call below appends one query's scored
  // count and hits in request order.
  std::string body = words({2});
  const qel::_query_result first[2] = {{4, 1.5f}, {1, 0.5f}}, second[2] = {{0, 9.0f}, {qel::kNoSequence, -1.0f}};
  appendBatchHits(&body, 300, first, 2);
  appendBatchHits(&body, 17, second, 2);
  std::vector<BatchHits> parts;
  std::string why;
  // The caller passes the number of queries and of hits per query it asked for, both 2 here, and
  // the body has to match them.
  ASSERT_TRUE(parseBatchAnswer(body, 2, 2, &parts, &why)) << why;
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].scored, 300u);
  EXPECT_EQ(parts[1].scored, 17u);
  EXPECT_EQ(parts[0].hits[0].index, 4u);
  // A rank without a sequence is kept as a hit with its marker index, not dropped, so each query
  // has the same number of hits.
  EXPECT_EQ(parts[1].hits[1].index, qel::kNoSequence);
  // Refused in turn: more hits per query than the body holds, a body whose first byte is missing,
  // and more queries than it holds.
  EXPECT_FALSE(parseBatchAnswer(body, 2, 3, &parts, &why));
  EXPECT_FALSE(parseBatchAnswer(body.substr(1), 2, 2, &parts, &why));
  EXPECT_FALSE(parseBatchAnswer(body, 3, 2, &parts, &why));
}

}  // namespace
