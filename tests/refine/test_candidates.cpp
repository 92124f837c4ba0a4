// The first stage's choice of candidates for one query.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "first_stage.h"

namespace {

TEST(Candidates, OneRowKeepsTheBestScoresTiesToTheLowerIndex) {
  const float row[] = {5, 1, 3, 3, 9, 0};
  CandidateRow r;
  r.first = row;
  r.targets = 6;
  EXPECT_EQ(chooseCandidates(r, 3), (std::vector<uint32_t>{4, 0, 2}));
  r.self = 4;  // the query itself never counts
  EXPECT_EQ(chooseCandidates(r, 3), (std::vector<uint32_t>{0, 2, 3}));
  EXPECT_EQ(chooseCandidates(r, 100).size(), 5u);
  EXPECT_TRUE(chooseCandidates(r, 0).empty());
}

// Two methods add their z-scores: a target second by both beats one first
// by one and last by the other.
TEST(Candidates, TwoMethodsAndCompositionAddTheirZScores) {
  const float first[] = {10, 9, 1, 2}, second[] = {1, 9, 8, 2};
  CandidateRow r;
  r.first = first;
  r.second = second;
  r.targets = 4;
  EXPECT_EQ(chooseCandidates(r, 4), (std::vector<uint32_t>{1, 0, 2, 3}));
  // A composition far from the query's pushes a target down.
  const SecondaryComposition comps[] = {{0.6f, 0.0f}, {0.0f, 0.6f}, {0.6f, 0.0f}, {0.6f, 0.0f}};
  r.query = {0.6f, 0.0f};
  r.compositions = comps;
  EXPECT_EQ(chooseCandidates(r, 2), (std::vector<uint32_t>{0, 2}));
}

TEST(Candidates, FlatRowsAndNanScoresAreRankedSafely) {
  const float flat[] = {2, 2, 2, 2};
  CandidateRow r;
  r.first = flat;
  r.targets = 4;
  EXPECT_EQ(chooseCandidates(r, 4), (std::vector<uint32_t>{0, 1, 2, 3}));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float withNan[] = {nan, 3, 1, nan, 2};
  r.first = withNan;
  r.targets = 5;
  EXPECT_EQ(chooseCandidates(r, 5), (std::vector<uint32_t>{1, 4, 0, 2, 3}));
}

TEST(Candidates, CompositionCountsHelixAndStrandShares) {
  const SecondaryComposition c = secondaryComposition("HHHHCCEEEE");
  EXPECT_FLOAT_EQ(c.helix, 0.4f);
  EXPECT_FLOAT_EQ(c.strand, 0.4f);
  EXPECT_EQ(secondaryComposition("").helix, 0.0f);
}

}  // namespace
