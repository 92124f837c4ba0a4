// The one-query candidate selection against the whole-matrix selection of
// one method: the same targets in the same order, ties included (two methods
// and the composition: refine/'s first stage, tests/refine/test_candidates.cpp).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "candidates.h"
#include "two_stage.h"

namespace {

// Scores drawn from few values, so that ties are common.
std::vector<float> tiedScores(uint32_t n, uint32_t levels, std::mt19937& rng) {
  std::uniform_int_distribution<uint32_t> pick(0, levels - 1);
  std::vector<float> scores(static_cast<size_t>(n) * n);
  for (float& s : scores) s = 0.5f * static_cast<float>(pick(rng));
  return scores;
}

TEST(SelectCandidates, MatchTheWholeMatrixSelectionRowByRow) {
  struct Case {
    uint32_t n, levels, k;
  };
  const Case cases[] = {{1, 3, 5}, {2, 1, 1}, {7, 2, 3}, {30, 4, 10}, {30, 1000, 29}, {30, 3, 200}, {64, 5, 1}};
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    SCOPED_TRACE("n=" + std::to_string(c.n) + " levels=" + std::to_string(c.levels) + " k=" + std::to_string(c.k));
    const std::vector<float> first = tiedScores(c.n, c.levels, rng);
    const std::vector<std::vector<uint32_t>> one = topTargets(first, c.n, c.k);
    for (uint32_t q = 0; q < c.n; ++q) {
      const float* a = first.data() + static_cast<size_t>(q) * c.n;
      EXPECT_EQ(selectCandidates({a}, c.n, q, c.k), one[q]) << "query " << q;
    }
  }
}

// Against targets that are not the queries, nothing is left out.
TEST(SelectCandidates, WithoutAnExcludedTargetEveryTargetCompetes) {
  const std::vector<float> row = {1.0f, 3.0f, 3.0f, 2.0f};
  EXPECT_EQ(selectCandidates({row.data()}, 4, kNoTarget, 3), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(selectCandidates({row.data()}, 4, 1, 3), (std::vector<uint32_t>{2, 3, 0}));
  EXPECT_TRUE(selectCandidates({row.data()}, 0, kNoTarget, 3).empty());
}

}  // namespace
