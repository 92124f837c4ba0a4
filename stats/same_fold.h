// How sure a refined hit is: the probability that it shares the query's fold
// (a logistic model of the two refined TM-scores and the two lengths, and in
// an all-against-all search of both chains' backgrounds) and an E-value on
// the same scale (how many pairs of different folds reach the hit's
// log-odds: the upper tail of their log-odds, exponential above a cut). Both
// come from stats/models.tsv; see docs/statistics.md.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

struct RefinedScores {
  double tmByQuery = 0;   // refined TM-score normalised by the query's length
  double tmByTarget = 0;  // ... by the target's
  uint32_t queryLength = 0;
  uint32_t targetLength = 0;
  // The sum of the two chains' backgrounds (each the mean of the lowest 80 %
  // of the tm_mean of the pairs it was refined in, all against all); NaN:
  // not known, the model of the scores and lengths alone.
  double backgroundSum = NAN;
  // With it: ln of the share of its partners each chain was refined
  // against (K candidates of n - 1: ln(K / (n - 1)), at most 0), on which
  // the backgrounds' level depends.
  double logCandidateShare = 0;
};

// P(same fold); NaN when the built-in models lack the model.
double sameFoldProbability(const RefinedScores& scores);

// searched x P(the log-odds of a pair of different folds >= this one's), at
// most searched; NaN when the built-in models lack the model.
double refinedEvalue(const RefinedScores& scores, uint64_t searched);

// The refinement the built-in coefficients were fitted on ("" when unknown).
std::string modelRefinementVersion();
