// Extended request kind 3: a batch of queries, each searched exhaustively
// (as a classic request is) or through the prefilter index.
//   payload: u32 mode (0 exhaustive, 1 prefiltered), u32 result count N
//            (0 .. 100000), i32 kernelParam, u32 query count Q (1 ..
//            100000), Q x u32 query lengths (1 .. 5000 each), then the
//            queries' C-alpha coordinates (x, y, z floats), one query after
//            the other
//   answer:  u32 Q, then per query: u32 members scored by the kernel (the
//            database's size for an exhaustive search), N x (u32 index,
//            float score), best first
// The answer of all queries must fit in kMaxExtendedPayload.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "laplace_pool.h"
#include "prefiltered_search.h"
#include "search_generation.h"
#include "worker_pool.h"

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

// The payload of a batch (for clients and tests).
std::string encodeSearchBatch(const SearchBatch& batch);

// What runs a batch: the query profiles, the prefilter's threads and its settings.
struct BatchTools {
  LaplacePool* profiles = nullptr;
  WorkerPool* prefilterThreads = nullptr;
  PrefilteredSearchSettings settings;
};

// Runs the batch on the database of generation; the whole answer frame
// (an error frame when a query cannot be answered). Logs one line per
// batch and the engine's lines of each query.
std::string answerSearchBatch(const SearchBatch& batch, SearchGeneration& generation, BatchTools& tools);
