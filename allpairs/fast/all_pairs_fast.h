// All pairs of a profile database on every core: the upper triangle of the
// score matrix, row by row, in order.
#pragma once

#include <functional>
#include <string>

#include "pair_scores.h"

struct AllPairsOptions {
  unsigned threads = 0;                // worker threads; 0: one per hardware thread
  unsigned windowRows = 0;             // rows in flight at most; 0: from threads and memory
  const KernelSet* kernels = nullptr;  // nullptr: the widest this CPU runs
};

// Receives the text of each row i (scores of pairs (i, i+1) ... (i, N-1),
// each followed by a tab, then a newline) on the calling thread, strictly in
// order of i. Scores are those of nw/sw with slice A = entry j and slice B =
// entry i.
using RowSink = std::function<void(const std::string& line)>;

void scoreAllPairsFast(const ProfileSet& set, PairMethod method, const RowSink& sink,
                       const AllPairsOptions& options = {});
