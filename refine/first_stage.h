// The first stage's choice of the targets a query is refined against, one
// query at a time from its profile scores against every target: the same
// call serves an all-against-all search and a query-against-targets search.
//
// Each target gets the sum of z-scores, over the query's row, of the profile
// score of the first method, of the second method's (when given), and of
// minus the difference of secondary-structure composition (when given); the
// count best are kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Shares of a chain's residues in helices and in strands.
struct SecondaryComposition {
  float helix = 0.0f;
  float strand = 0.0f;
};

// From an assignment of 'H', 'E' and other letters.
SecondaryComposition secondaryComposition(const std::string& secondary);

struct CandidateRow {
  const float* first = nullptr;   // the query's profile score against each target
  const float* second = nullptr;  // by a second method, or nullptr
  uint32_t targets = 0;
  int64_t self = -1;              // a target index that is the query itself (skipped), or -1
  // The query's composition and the targets' (nullptr: not used).
  SecondaryComposition query;
  const SecondaryComposition* compositions = nullptr;
};

// The count best targets, best first; equal sums to the lower index. A row
// whose scores are all equal ranks by index. NaN scores count as the row's
// lowest.
std::vector<uint32_t> chooseCandidates(const CandidateRow& row, uint32_t count);
