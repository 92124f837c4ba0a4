// Rows of the all-pairs triangle dealt out by rank 0 to every rank (itself
// included) in blocks sized by their work, each rank scoring on all its
// threads.
#pragma once

#include "pair_scores.h"
#include "pair_selection.h"

struct RowJob {
  ProfileSet set;
  PairMethod method = PairMethod::Global;
  unsigned threads = 1;             // scoring threads of this rank
  CandidateStore* store = nullptr;  // the table's candidates; nullptr: the matrix
};

// Rank 0: deals the blocks, scores its share and, for the matrix, writes
// every block's text in row order with writeAll. Returns once every rank has
// finished.
void dealAndWrite(const RowJob& job, int ranks);

// Every other rank: asks rank 0 for blocks until there are none, scores them
// and sends their text (for the matrix) back.
void askAndScore(const RowJob& job);
