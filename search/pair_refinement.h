// The refinement of one query-target pair (refine/), as the two-stage search
// refines it: from every kind of start, one computation whichever chain
// comes first.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "aligned_pairs.h"
#include "refine_pair.h"

struct PairRefinement {
  double tmByQuery = 0;        // refined TM-score normalised by the query's length
  double tmByTarget = 0;       // ... by the target's
  double rmsd = 0;             // of the pairs within 5 A
  uint32_t alignedLength = 0;  // those pairs
  Rigid targetOntoQuery;       // x' = r x + t moves the target onto the query
  std::vector<std::pair<uint32_t, uint32_t>> pairs;  // (query, target) residues, 0-based; kept on request
};

// The chains prepared for refinement (prepareRefineChain).
PairRefinement refineQueryTarget(const RefineChain& query, const RefineChain& target, bool keepPairs,
                                 const RefineOptions& options, RefineScratch& scratch);

// The same from the chains' points alone.
PairRefinement refineHitPair(const std::vector<_point>& query, const std::vector<_point>& target, bool keepPairs);
