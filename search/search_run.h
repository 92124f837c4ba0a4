// The one-shot search: every query against a set of targets in process, on
// every core. The profile scores of a query against all targets pick its
// candidates (candidates.h), the refinement ranks them (pair_refinement.h),
// and each query's rows are handed over, in query order, as soon as they are
// done. Memory grows with the queries in flight, not with queries x targets.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cascade.h"
#include "hit_table.h"
#include "refine_pair.h"
#include "search_set.h"
#include "two_stage.h"

struct SearchOptions {
  uint32_t topK = 200;       // candidates refined per query
  uint32_t results = 0;      // rows per query at most; 0: every candidate
  // Excess: all against all only (rows are then written once every pair is
  // refined; a search against targets ranks by the mean instead).
  HitRanking ranking = HitRanking::Mean;
  bool composition = true;   // the first stage counts secondary-structure composition (chains held in memory)
  bool bothWays = false;     // all against all: a pair refined for either chain is a hit of both
  unsigned threads = 0;      // 0: every processor the process may use
  unsigned window = 0;       // queries in flight at most; 0: from the thread count
  bool keepAlignments = true;  // residue pairs, sequences and superpositions in the rows
  bool statistics = false;     // each row's E-values and probability (docs/statistics.md)
  RefineOptions refine;
  // 0 or at least topK: every candidate refined with refine. Else a cascade (cascade.h): each
  // candidate refined with quick first, then each query's fullTop best by
  // that (the ranking's score; by the mean for the excess) again with
  // refine; the others keep the quick scores. All against all, a pair is
  // refined again when it is among either chain's best.
  uint32_t fullTop = 0;
  RefineOptions quick = quickRefineOptions();
};

struct SearchCallbacks {
  // One query's rows, best first, in query order; false stops the search.
  std::function<bool(uint32_t query, std::vector<HitRow>& rows)> rows;
  // A line for the user (a target that cannot be read again), without the
  // program's name; from the calling thread or a worker, one at a time.
  std::function<void(const std::string& line)> warning;
  // Queries done so far; called on the calling thread.
  std::function<void(uint32_t done, uint32_t queries, uint64_t rows)> progress;
  // With statistics, once at the end when some queries' backgrounds were not
  // fitted (score_background.h's backgroundNote).
  std::function<void(const std::string& line)> backgroundNote;
};

// Each query of queries against every target. Both sets must have the same
// methods. A query that is also a target finds itself. False when the rows
// callback stopped the search.
bool searchTargets(const SearchSet& queries, const SearchSet& targets, const SearchOptions& options,
                   const SearchCallbacks& callbacks);

// Each chain of the set against all the others, as qelRefine searches: the
// pair scores of the upper triangle, each unordered pair refined once, with
// bothWays a refined pair a hit of both chains; ranked by excess, each row
// carries its target's background (the mean of the lowest 80 % of the
// tm_mean of the pairs it was refined in), as twoStageSearch computes it.
// Holds set.size()^2 scores.
bool searchAllAgainstAll(const SearchSet& set, const SearchOptions& options, const SearchCallbacks& callbacks);
