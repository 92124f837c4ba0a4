// Queries worked on in order by a pool of threads: each query goes through
// phases of independent items (profile chunks, then refinements); workers
// take items of the oldest query first, and the calling thread hands over
// each query, in order, once its last phase is done. At most `window`
// queries are open at a time.
#pragma once

#include <cstdint>
#include <functional>

struct PipelineStage {
  // Opens query q on the calling thread: the number of items of its phase 0.
  std::function<uint32_t(uint32_t q)> open;
  // One item of a phase; worker is the worker's number (0 ... threads - 1).
  std::function<void(uint32_t q, uint32_t phase, uint32_t item, unsigned worker)> item;
  // Every item of the phase is done (called once, on a worker or the calling
  // thread): the item count of the next phase, or -1 when q is complete.
  std::function<int64_t(uint32_t q, uint32_t phase)> phaseDone;
  // q is complete, in order of q, on the calling thread; false stops the run.
  std::function<bool(uint32_t q)> complete;
};

// Runs queries 0 ... count - 1. False when complete stopped the run.
bool runQueryPipeline(uint32_t count, unsigned threads, unsigned window, const PipelineStage& stage);
