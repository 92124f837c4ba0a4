/*
 * Encodes and decodes both directions of a search batch: the request payload, then the answer body
 * of counts and hits. One side builds a payload with encodeSearchBatch, and parseSearchBatch
 * checks and unpacks it on the other. appendBatchHits extends an answer body query by query, which
 * parseBatchAnswer splits again using the query and result counts the caller asked with. Words and
 * records are copied as raw memory, so both ends must share byte order and record layout.
 */
#include "search_batch_wire.h"

#include <cstring>
#include <new>

#include "extended_wire.h"

namespace qel {

namespace {

constexpr uint32_t kMaxBatchQueries = 100000;

uint32_t word32(const std::string& bytes, size_t at) { return wordAt<uint32_t>(bytes, at); }

}  // namespace

// Clears *batch first and fills it as checks pass, so after a false return it may be partly set
// and only *why is meaningful.
bool parseSearchBatch(const std::string& payload, SearchBatch* batch, std::string* why) {
  *batch = {};
  if (payload.size() < 16) {
    *why = "search batch shorter than its 16-byte header";
    return false;
  }
  batch->mode = word32(payload, 0);
  batch->resultCount = word32(payload, 4);
  batch->kernelParam = static_cast<int32_t>(word32(payload, 8));
  const uint32_t queries = word32(payload, 12);
  if (batch->mode != kExhaustiveSearch && batch->mode != kPrefilteredSearch) {
    *why = "search mode must be 0 (exhaustive) or 1 (prefiltered), not " + std::to_string(batch->mode);
    return false;
  }
  if (batch->resultCount > kMaxResultCount) {
    *why = "result count above " + std::to_string(kMaxResultCount);
    return false;
  }
  if (queries < 1 || queries > kMaxBatchQueries) {
    *why = "query count outside 1 to " + std::to_string(kMaxBatchQueries);
    return false;
  }
  // 64-bit because the largest allowed counts give about 80 billion bytes. At 100000 results, 83
  // queries need 66400336 bytes and pass; 84 need 67200340 and are refused.
  const uint64_t answer = 4 + uint64_t(queries) * (4 + 8 * uint64_t(batch->resultCount));
  if (answer > kMaxSearchBatchBytes) {
    *why = "the answer would exceed " + std::to_string(kMaxSearchBatchBytes) + " bytes: ask for fewer queries or results";
    return false;
  }
  // Must precede the loop, since word32 reads without a bounds check.
  if (payload.size() < 16 + 4 * uint64_t(queries)) {
    *why = "search batch shorter than its query lengths";
    return false;
  }
  uint64_t residues = 0;
  batch->lengths.resize(queries);
  for (uint32_t q = 0; q < queries; ++q) {
    const uint32_t length = word32(payload, 16 + 4 * size_t(q));
    if (length < 1 || length > kMaxQueryLength) {
      *why = "query " + std::to_string(q + 1) + ": length outside 1 to " + std::to_string(kMaxQueryLength);
      return false;
    }
    batch->lengths[q] = length;
    residues += length;
  }
  // Exact match, so the copy below stays within the payload: lengths 2 and 3 give 16 + 8 + 60 = 84
  // bytes.
  const uint64_t expected = 16 + 4 * uint64_t(queries) + 12 * residues;
  if (payload.size() != expected) {
    *why = "search batch of " + std::to_string(payload.size()) + " bytes, its lengths announce " +
           std::to_string(expected);
    return false;
  }
  try {
    batch->coordinates.resize(3 * residues);
  } catch (const std::bad_alloc&) {
    *why = "out of memory";
    return false;
  }
  std::memcpy(batch->coordinates.data(), payload.data() + 16 + 4 * size_t(queries), 12 * residues);
  return true;
}

// Checks nothing: coordinates must hold three floats per residue of lengths, or parseSearchBatch
// refuses the payload.
std::string encodeSearchBatch(const SearchBatch& batch) {
  std::string out;
  putWord(out, batch.mode);
  putWord(out, batch.resultCount);
  putWord(out, static_cast<uint32_t>(batch.kernelParam));
  putWord(out, static_cast<uint32_t>(batch.lengths.size()));
  for (uint32_t length : batch.lengths) putWord(out, length);
  out.append(reinterpret_cast<const char*>(batch.coordinates.data()), batch.coordinates.size() * sizeof(float));
  return out;
}

// The caller must have put the query count in body already, and hits must hold resultCount
// records.
void appendBatchHits(std::string* body, uint32_t scored, const _query_result* hits, uint32_t resultCount) {
  putWord(*body, scored);
  body->append(reinterpret_cast<const char*>(hits), size_t(resultCount) * sizeof(_query_result));
}

bool parseBatchAnswer(const std::string& body, uint32_t queries, uint32_t resultCount, std::vector<BatchHits>* parts,
                      std::string* why) {
  const uint64_t expected = 4 + uint64_t(queries) * (4 + uint64_t(resultCount) * sizeof(_query_result));
  // expected is at least 4, so the size test guards the read of the first word.
  if (body.size() != expected || word32(body, 0) != queries) {
    *why = "answer of " + std::to_string(body.size()) + " bytes for " + std::to_string(queries) +
           " queries, expected " + std::to_string(expected);
    return false;
  }
  parts->assign(queries, {});
  size_t at = 4;
  for (BatchHits& part : *parts) {
    part.scored = word32(body, at);
    at += 4;
    part.hits.resize(resultCount);
    if (resultCount > 0) std::memcpy(part.hits.data(), body.data() + at, size_t(resultCount) * sizeof(_query_result));
    at += size_t(resultCount) * sizeof(_query_result);
  }
  return true;
}

}  // namespace qel
