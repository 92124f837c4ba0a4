// The same-fold probability and the E-value on the TM-score scale of a
// refined hit, with the built-in models.
#include <gtest/gtest.h>

#include <cmath>

#include "same_fold.h"

namespace {

TEST(SameFold, GrowsWithTheTmScoresAndIsTheSameFromEitherSide) {
  double previous = 0;
  for (double tm : {0.2, 0.3, 0.4, 0.5, 0.6, 0.8}) {
    const double p = sameFoldProbability({tm, tm, 150, 150});
    EXPECT_GT(p, previous) << tm;
    previous = p;
  }
  EXPECT_LT(sameFoldProbability({0.25, 0.25, 150, 150}), 0.01);
  EXPECT_GT(sameFoldProbability({0.8, 0.8, 150, 150}), 0.99);
  // A pair seen from the other chain: the same probability.
  EXPECT_DOUBLE_EQ(sameFoldProbability({0.45, 0.6, 120, 260}), sameFoldProbability({0.6, 0.45, 260, 120}));
}

TEST(SameFold, TheRefinedEvalueFallsWithTheTmScoreAndGrowsWithTheDatabase) {
  const double low = refinedEvalue({0.3, 0.3, 150, 150}, 1000);
  const double mid = refinedEvalue({0.5, 0.5, 150, 150}, 1000);
  const double high = refinedEvalue({0.8, 0.8, 150, 150}, 1000);
  EXPECT_GT(low, mid);
  EXPECT_GT(mid, high);
  EXPECT_GT(high, 0.0);
  EXPECT_LE(low, 1000.0);
  EXPECT_DOUBLE_EQ(refinedEvalue({0.5, 0.5, 150, 150}, 10000), 10 * mid);
  // Either side of a pair: the same mean TM-score and lengths, the same E-value.
  EXPECT_DOUBLE_EQ(refinedEvalue({0.45, 0.6, 120, 260}, 925), refinedEvalue({0.6, 0.45, 260, 120}, 925));
  EXPECT_FALSE(modelRefinementVersion().empty());
}

TEST(SameFold, ChainsThatScoreHighAgainstEverythingMakeAHitLessSure) {
  // All against all each chain's background of tm_mean is known: the same
  // TM-scores count for less between chains that resemble everything.
  const RefinedScores plain{0.55, 0.5, 140, 180};
  RefinedScores typical = plain, promiscuous = plain;
  typical.backgroundSum = 0.5;       // two chains of a background of 0.25
  promiscuous.backgroundSum = 0.7;   // ... of 0.35
  EXPECT_GT(sameFoldProbability(typical), sameFoldProbability(promiscuous));
  EXPECT_LT(refinedEvalue(typical, 925), refinedEvalue(promiscuous, 925));
  // The same from either side, and without backgrounds the other model.
  RefinedScores swapped{0.5, 0.55, 180, 140};
  swapped.backgroundSum = 0.5;
  EXPECT_DOUBLE_EQ(sameFoldProbability(typical), sameFoldProbability(swapped));
  EXPECT_DOUBLE_EQ(refinedEvalue(typical, 925), refinedEvalue(swapped, 925));
  EXPECT_NE(sameFoldProbability(typical), sameFoldProbability(plain));
  // Both models order pairs of typical chains by their TM-scores alike.
  double previous = 0;
  for (double tm : {0.3, 0.4, 0.5, 0.6, 0.8}) {
    RefinedScores s{tm, tm, 150, 150};
    s.backgroundSum = 0.5;
    EXPECT_GT(sameFoldProbability(s), previous) << tm;
    previous = sameFoldProbability(s);
  }
  EXPECT_GT(previous, 0.99);
}

TEST(SameFold, AShareOfPartnersBelowTheFittedOnesCountsAsTheSmallest) {
  // Fewer candidates among more chains: closer candidates, higher
  // backgrounds, and the model makes up for them, but only as far as it was
  // fitted (K = 100 of 462 partners); beyond it the share is taken as that.
  RefinedScores s{0.5, 0.45, 150, 170};
  s.backgroundSum = 0.6;
  s.logCandidateShare = std::log(200.0 / 462.0);
  const double fitted = sameFoldProbability(s);
  s.logCandidateShare = std::log(100.0 / 462.0);
  const double least = sameFoldProbability(s);
  EXPECT_NE(fitted, least);
  for (double share : {1e-2, 1e-4, 1e-7}) {
    s.logCandidateShare = std::log(share);
    EXPECT_DOUBLE_EQ(sameFoldProbability(s), least) << share;
  }
}

}  // namespace
