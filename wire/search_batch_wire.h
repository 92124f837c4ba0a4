// Extended request kind 3, the search batch: queries searched exhaustively
// (as a classic request is) or through the daemon's prefilter index.
//   payload: u32 mode (0 exhaustive, 1 prefiltered), u32 result count N
//            (0 .. 100000), i32 kernelParam, u32 query count Q (1 ..
//            100000), Q x u32 query lengths (1 .. 5000 each), then the
//            queries' C-alpha coordinates (x, y, z floats), one query after
//            the other
//   answer:  u32 Q, then per query: u32 members scored by the kernel (the
//            database's size for an exhaustive search), N x (u32 index,
//            float score), best first
// The answer of all queries must fit in kMaxSearchBatchBytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "search_wire.h"

namespace qel {

// Largest payload of a search batch, and of its answer.
constexpr uint32_t kMaxSearchBatchBytes = 64u << 20;

enum SearchMode : uint32_t { kExhaustiveSearch = 0, kPrefilteredSearch = 1 };

struct SearchBatch {
  uint32_t mode = kExhaustiveSearch;
  uint32_t resultCount = 0;
  int32_t kernelParam = 0;
  std::vector<uint32_t> lengths;
  std::vector<float> coordinates;  // sum of lengths x 3
};

// The batch a payload holds; false with the reason for the refusal.
bool parseSearchBatch(const std::string& payload, SearchBatch* batch, std::string* why);

// The payload of a batch.
std::string encodeSearchBatch(const SearchBatch& batch);

// One query's part of the answer.
struct BatchHits {
  uint32_t scored = 0;
  std::vector<qel::_query_result> hits;  // resultCount records
};

// Appends one query's part to an answer body (which starts with Q).
void appendBatchHits(std::string* body, uint32_t scored, const qel::_query_result* hits, uint32_t resultCount);

// The parts of an answer body for queries queries of resultCount results
// each; false with *why when the body has another size.
bool parseBatchAnswer(const std::string& body, uint32_t queries, uint32_t resultCount, std::vector<BatchHits>* parts,
                      std::string* why);

}  // namespace qel
