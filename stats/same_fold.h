// How sure a refined hit is: the probability that it shares the query's fold
// (a logistic model of the two refined TM-scores and the two lengths) and an
// E-value on the TM-score scale (a Gumbel background of the mean refined
// TM-score of unrelated pairs, by their lengths). Both come from
// stats/models.tsv; see docs/statistics.md.
#pragma once

#include <cstdint>
#include <string>

struct RefinedScores {
  double tmByQuery = 0;   // refined TM-score normalised by the query's length
  double tmByTarget = 0;  // ... by the target's
  uint32_t queryLength = 0;
  uint32_t targetLength = 0;
};

// P(same fold); NaN when the built-in models lack the model.
double sameFoldProbability(const RefinedScores& scores);

// searched x P(mean TM-score of an unrelated pair of these lengths >= this
// one's); NaN when the built-in models lack the model.
double refinedEvalue(const RefinedScores& scores, uint64_t searched);

// The refinement the built-in coefficients were fitted on ("" when unknown).
std::string modelRefinementVersion();
