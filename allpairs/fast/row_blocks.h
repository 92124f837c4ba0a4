// Blocks of rows of the all-pairs upper triangle, scored on every core: a
// pool of threads that works through the blocks handed to it, in order,
// without waiting at block boundaries.
#pragma once

#include <cstdint>
#include <functional>

#include "pair_scores.h"

struct RowBlock {
  uint64_t id = 0;
  uint32_t begin = 0;  // rows begin ... end - 1
  uint32_t end = 0;
};

struct RowBlockSink {
  // Row complete: scores[j - row - 1] is the score of the pair (row, j) for
  // j = row+1 ... N-1 (slice A = entry j, slice B = entry row, as
  // scoreAgainst). Called on the worker threads, several at once.
  std::function<void(const RowBlock& block, uint32_t row, const float* scores, uint32_t count)> row;
  // Every row of the block has been passed to row(). Worker threads (the
  // caller of addRowBlock for a block without rows).
  std::function<void(const RowBlock& block)> blockDone;
};

struct RowBlockPool;

// Starts threads workers (0: one per hardware thread). set must outlive the
// pool; set.dim must be 1 or 2.
RowBlockPool* startRowBlockPool(const ProfileSet& set, PairMethod method, unsigned threads,
                                const RowBlockSink& sink, const KernelSet* kernels = nullptr);

// Queues a block behind the ones already queued.
void addRowBlock(RowBlockPool* pool, const RowBlock& block);

// Waits until every queued block is done, then ends the threads and frees
// the pool.
void finishRowBlockPool(RowBlockPool* pool);
