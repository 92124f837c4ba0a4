// The superposition-refined TM-score of one hit against the query, from the
// refine/ library (kept apart: its pair type shares a name with compare/'s).
#pragma once

#include <cstdint>
#include <vector>

#include "chain.h"
#include "methods.h"

struct RefinedHit {
  double tmByQuery = 0.0;   // refined TM-score normalised by the query's length
  double tmByTarget = 0.0;  // ... by the hit's length
  double rmsd = 0.0;        // of the pairs within 5 A under the superposition
  uint32_t alignedLength = 0;
};

// Chains of fewer than this many residues are not refined.
constexpr uint32_t kMinRefinedLength = 3;

// Refines the hit (b) against the query (a) from every kind of start, with
// refine/'s default options (the refinement takes both profile paths
// itself; method, the search's, is not needed for it).
RefinedHit refineHit(const ProfileMethod& method, const std::vector<_point>& query,
                     const std::vector<_point>& target);
