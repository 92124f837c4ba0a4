// All pairs of a profile database on every core: the upper triangle of the
// score matrix, row by row, in order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "pair_scores.h"

struct AllPairsOptions {
  unsigned threads = 0;                // worker threads; 0: one per hardware thread
  unsigned windowRows = 0;             // rows in flight at most; 0: from threads and memory
  const KernelSet* kernels = nullptr;  // nullptr: the widest this CPU runs
};

// Row i holds the scores of the pairs (i, i+1) ... (i, N-1): nw or sw with
// slice A = entry j and slice B = entry i.
struct RowOutput {
  // Turns the scores of one row into its text; called on the worker
  // threads, several at once.
  std::function<void(const float* scores, uint32_t count, std::string& text)> format;
  // Receives each row's text on the calling thread, strictly in order of i;
  // returning false stops the run (no later row is written).
  std::function<bool(const std::string& text)> write;
};

// True when every row was written; false when write stopped the run or
// set.dim is not 1 or 2 (nothing is scored then).
bool scoreAllPairsFast(const ProfileSet& set, PairMethod method, const RowOutput& output,
                       const AllPairsOptions& options = {});
