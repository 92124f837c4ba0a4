// The search batch (extended kind 3): its payload and answer read back,
// every malformed payload refused with its reason, its place among the
// daemon's extended kinds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extended_kinds.h"
#include "request_bytes.h"
#include "scratch_dir.h"
#include "search_batch_wire.h"

namespace {

std::string words(const std::vector<uint32_t>& values) {
  return std::string(reinterpret_cast<const char*>(values.data()), values.size() * 4);
}

TEST(SearchBatch, PayloadReadsBackAndBadOnesAreRefused) {
  qel::SearchBatch batch;
  batch.mode = qel::kPrefilteredSearch;
  batch.resultCount = 12;
  batch.kernelParam = -3;
  // The lengths add up to the five residues of coordinates that follow; the payload has to agree
  // on this to be read back.
  batch.lengths = {2, 3};
  batch.coordinates = helixCoordinates(5);
  qel::SearchBatch read;
  std::string why;
  ASSERT_TRUE(qel::parseSearchBatch(qel::encodeSearchBatch(batch), &read, &why)) << why;
  EXPECT_EQ(read.mode, batch.mode);
  EXPECT_EQ(read.resultCount, 12u);
  EXPECT_EQ(read.kernelParam, -3);
  EXPECT_EQ(read.lengths, batch.lengths);
  EXPECT_EQ(read.coordinates, batch.coordinates);

  // Coordinates of one two-residue query: 12 bytes per residue, 24 in all.
  const std::string coords(12 * 2, '\0');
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
  // The words are mode, result count, kernel parameter and query count, then one length per query.
  // Some cases also show the order of the checks: 100 queries of 100000 results carry no
  // coordinates, yet the refusal names the answer's size, so that test comes before the one on
  // coordinate bytes. Queries are numbered from 1 in the reasons.
  for (const auto& c : bad) {
    EXPECT_FALSE(qel::parseSearchBatch(c.payload, &read, &why)) << c.name;
    // Only a fragment of each reason is compared, so the rest of its wording can change without
    // breaking the test.
    EXPECT_NE(why.find(c.says), std::string::npos) << c.name << ": " << why;
  }
}

TEST(SearchBatch, AnswerBodyReadsBackPerQuery) {
  // The body opens with one word, and each append then adds one query's block: its scored count
  // and its hits.
  std::string body = words({2});
  // The last hit is an unfilled slot, marked kNoSequence; it has to come back as it was written
  // and not be skipped.
  const qel::_query_result first[2] = {{4, 1.5f}, {1, 0.5f}}, second[2] = {{0, 9.0f}, {qel::kNoSequence, -1.0f}};
  qel::appendBatchHits(&body, 300, first, 2);
  qel::appendBatchHits(&body, 17, second, 2);
  std::vector<qel::BatchHits> parts;
  std::string why;
  ASSERT_TRUE(qel::parseBatchAnswer(body, 2, 2, &parts, &why)) << why;
  // Checked with ASSERT because the lines below index both parts.
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].scored, 300u);
  EXPECT_EQ(parts[1].scored, 17u);
  EXPECT_EQ(parts[0].hits[0].index, 4u);
  EXPECT_EQ(parts[1].hits[1].index, qel::kNoSequence);
  // The reader must be given the counts the answer was built with: either one raised from 2 to 3
  // is refused, and so is a body one byte short.
  EXPECT_FALSE(qel::parseBatchAnswer(body, 2, 3, &parts, &why));
  EXPECT_FALSE(qel::parseBatchAnswer(body.substr(1), 2, 2, &parts, &why));
  EXPECT_FALSE(qel::parseBatchAnswer(body, 3, 2, &parts, &why));
}

TEST(SearchBatch, IsAnExtendedKindWithItsOwnLimitAndRefusesABadPayload) {
  EXPECT_EQ(extendedKindName(qel::kSearchBatchKind), "search batch");
  EXPECT_EQ(extendedPayloadLimit(qel::kSearchBatchKind), qel::kMaxSearchBatchBytes);
  ScratchDir dir("qel-search-batch");
  // A query count of 0 is refused without a search, but the caller still gets an answer to send:
  // its second word, at byte 4, is the refused status, and the reason is in its text.
  const ExtendedDecision refused = decideSearchBatch(words({0, 1, 0, 0}), qel::ServedIdentity{});
  EXPECT_FALSE(refused.search);
  EXPECT_EQ(qel::wordAt<uint32_t>(refused.answer, 4), qel::kExtendedRefused);
  EXPECT_NE(refused.answer.find("query count outside"), std::string::npos);
  // Mode, result count and kernel parameter keep their defaults, which must themselves make a
  // valid batch.
  qel::SearchBatch batch;
  batch.lengths = {2};
  batch.coordinates = helixCoordinates(2);
  const ExtendedDecision run = decideSearchBatch(qel::encodeSearchBatch(batch), qel::ServedIdentity{});
  EXPECT_TRUE(run.search);
  // The parsed batch travels with the decision, and must be present before it is dereferenced
  // below.
  ASSERT_TRUE(run.batch);
  EXPECT_EQ(run.batch->lengths, batch.lengths);
}

}  // namespace
