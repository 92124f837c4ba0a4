// The refinement of one query-target pair (refine/): from the method's
// profile alignment of the two chains, as the two-stage search refines it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "aligned_pairs.h"
#include "methods.h"
#include "refine_pair.h"

struct PairRefinement {
  double tmByQuery = 0;        // refined TM-score normalised by the query's length
  double tmByTarget = 0;       // ... by the target's
  double rmsd = 0;             // of the pairs within 5 A
  uint32_t alignedLength = 0;  // those pairs
  Rigid targetOntoQuery;       // x' = r x + t moves the target onto the query
  std::vector<std::pair<uint32_t, uint32_t>> pairs;  // (query, target) residues, 0-based; kept on request
};

// queryFirst: the query is chain a of refinePair (otherwise the target is;
// the scores are then read the other way round). Profiles as
// searchProfile gives them, length x dim floats.
PairRefinement refineQueryTarget(const ProfileMethod& method, const ChainCoords& query, const float* queryProfile,
                                 const ChainCoords& target, const float* targetProfile, bool queryFirst,
                                 bool keepPairs, const RefineOptions& options, RefineScratch& scratch);

// The same from the chains' points alone (their profiles computed here),
// the query first.
PairRefinement refineHitPair(const ProfileMethod& method, const std::vector<_point>& query,
                             const std::vector<_point>& target, bool keepPairs);

// The inverse motion: x = r^T (x' - t).
Rigid inverseRigid(const Rigid& rigid);
