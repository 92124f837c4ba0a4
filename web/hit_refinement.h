// The refined comparison of a query with one hit: superposition-driven
// realignment on the TM-score scale from the profile alignment, as the
// two-stage search refines a pair.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "chain.h"
#include "methods.h"

struct RefinedHit {
  double tmByQuery = 0;       // refined TM-score normalised by the query's length
  double tmByTarget = 0;      // ... by the hit's
  double rmsd = 0;            // of the pairs within 5 A under the superposition
  uint32_t alignedLength = 0; // those pairs
  double rotation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double translation[3] = {0, 0, 0};  // x' = R x + t moves the query onto the hit
  std::vector<std::pair<uint32_t, uint32_t>> pairs;  // (query residue, hit residue), 0-based
};

// Refines the hit (as chain a) and the query (chain b) from every kind of
// start (the refinement takes both profile paths itself; method, the
// search's, is not needed for it). False with a reason for a chain of fewer
// than three residues.
bool refineHit(const ProfileMethod& method, const std::vector<_point>& query, const std::vector<_point>& hit,
               RefinedHit& out, std::string& error);
