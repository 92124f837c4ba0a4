// Two-stage all-versus-all search: the profile scores of every pair (and the
// chains' secondary-structure composition) pick each query's K candidates
// (candidates.h), the refinement rescores them, and every query's hits are
// ranked by refined TM-score (by default the mean of the scores normalised
// by either length; optionally by the query's length alone).
#pragma once

#include <cstdint>
#include <vector>

#include "chain.h"
#include "cascade.h"
#include "methods.h"
#include "refine_pair.h"
#include "score_background.h"

// What orders each query's hits.
enum class HitRanking {
  Excess,  // tmMean minus the target's background (Hit::background)
  Mean,    // (tmByQuery + tmByTarget) / 2: the same for either side of a pair
  Query,   // tmByQuery, what TM-align's score by the first chain gives
};

struct TwoStageOptions {
  const ProfileMethod* method = nullptr;  // profile widths and aligner of the first stage
  const ProfileMethod* second = nullptr;  // optional second first-stage method (z-scores added)
  bool composition = true;                // the secondary-structure composition counts too
  uint32_t topK = 200;                    // targets kept per query by the first stage
  unsigned threads = 0;                   // 0: one per hardware thread
  HitRanking ranking = HitRanking::Mean;  // qelRefine's default too
  bool bothWays = false;  // a pair refined for one chain is a hit of the other too
  RefineOptions refine;
  // 0 or at least topK: every pair refined with refine. Else a cascade (cascade.h): every pair
  // refined with quick first, then the pairs among each query's fullTop best
  // hits by that (the ranking's score; by the mean for the excess) again
  // with refine, which replaces the quick result.
  uint32_t fullTop = 0;
  RefineOptions quick = quickRefineOptions();
};

struct Hit {
  uint32_t query = 0;
  uint32_t target = 0;
  double tmByQuery = 0.0;   // refined TM-score normalised by the query's length
  double tmByTarget = 0.0;  // ... by the target's length
  double rmsd = 0.0;
  uint32_t alignedLength = 0;
  float profileScore = 0.0f;  // first-stage score
  // The target's typical tmMean against the chains it was refined with: the
  // mean of the lowest 80 % of its refined pairs' tmMean.
  double background = 0.0;
  double tmMean() const { return (tmByQuery + tmByTarget) / 2.0; }  // the same from either side of a pair
  double tmExcess() const { return tmMean() - background; }
};

// The score a ranking orders hits by.
double rankingScore(const Hit& hit, HitRanking ranking);

// First-stage score of every ordered pair, row-major N x N (the diagonal is
// 0): what qelAvA prints for the pair (normalised for the global method, the
// raw best cell for the local one, which keeps more relatives in a top K),
// from the all-pairs fast path on all cores.
std::vector<float> profileScores(const std::vector<std::vector<_point>>& chains, const ProfileMethod& method,
                                 unsigned threads);

// The k targets of each query with the highest score (ties to the lower
// index), best first.
std::vector<std::vector<uint32_t>> topTargets(const std::vector<float>& scores, uint32_t count, uint32_t k);

// Hits of every query, best first by the ranking score, ties to the lower
// target index: its top K targets, and with bothWays also every chain whose
// top K holds the query (then in no fixed number). Each unordered pair is
// refined once, every pair on its own, so the result is the same for any
// thread count.
std::vector<std::vector<Hit>> twoStageSearch(const std::vector<std::vector<_point>>& chains,
                                             const TwoStageOptions& options);

// The background of each chain's row of a first-stage score matrix (the
// diagonal left out), fitted on threads workers.
std::vector<ScoreBackground> firstStageBackgrounds(const std::vector<float>& scores,
                                                   const std::vector<uint32_t>& lengths,
                                                   const ProfileMethod& method, unsigned threads);

// Runs body(k) for k < count on threads workers (0: all cores), each k once.
void parallelFor(uint32_t count, unsigned threads, void (*body)(void*, uint32_t), void* context);
