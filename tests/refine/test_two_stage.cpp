// Two-stage search: first-stage selection, ranking order and determinism.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "refine_fixtures.h"
#include "refine_chain.h"
#include "two_stage.h"

namespace {

std::vector<std::vector<_point>> fixtureSet() {
  std::vector<std::vector<_point>> chains;
  for (const char* name : {"d1asha_", "d1b0ba_", "d1hlba_", "d1mbaa_", "d1cg5a_"}) chains.push_back(fixtureChain(name));
  // Unrelated shapes and an exact copy (ties in profile score and TM-score).
  chains.push_back(rotatedCopy(chains[0]));
  std::vector<_point> part(chains[2].begin(), chains[2].begin() + 60);
  chains.push_back(part);
  return chains;
}

TEST(TopTargets, BestFirstTiesToTheLowerIndex) {
  // 4 entries; row 0 has a tie between 2 and 3.
  const std::vector<float> s = {0, 1, 3, 3, 1, 0, 2, 0, 3, 2, 0, 5, 3, 0, 5, 0};
  const auto top = topTargets(s, 4, 2);
  EXPECT_EQ(top[0], (std::vector<uint32_t>{2, 3}));
  EXPECT_EQ(top[1], (std::vector<uint32_t>{2, 0}));
  EXPECT_EQ(top[2], (std::vector<uint32_t>{3, 0}));
  EXPECT_EQ(topTargets(s, 4, 10)[3].size(), 3u);
}

TEST(TwoStage, RankingIsTheSameForAnyThreadCount) {
  const auto chains = fixtureSet();
  TwoStageOptions o;
  o.method = findProfileMethod("-sw2");
  o.topK = 4;
  o.threads = 1;
  o.ranking = HitRanking::Query;
  const auto one = twoStageSearch(chains, o);
  o.threads = 5;
  const auto many = twoStageSearch(chains, o);
  o.second = findProfileMethod("-nw2");
  const auto fusedOne = twoStageSearch(chains, o);
  o.threads = 1;
  const auto fusedMany = twoStageSearch(chains, o);
  for (size_t q = 0; q < fusedOne.size(); ++q)
    for (size_t k = 0; k < fusedOne[q].size(); ++k) {
      EXPECT_EQ(fusedOne[q][k].target, fusedMany[q][k].target);
      EXPECT_EQ(fusedOne[q][k].tmByQuery, fusedMany[q][k].tmByQuery);
    }
  ASSERT_EQ(one.size(), chains.size());
  for (size_t q = 0; q < one.size(); ++q) {
    ASSERT_EQ(one[q].size(), 4u);
    ASSERT_EQ(many[q].size(), one[q].size());
    for (size_t k = 0; k < one[q].size(); ++k) {
      const Hit &x = one[q][k], &y = many[q][k];
      EXPECT_EQ(x.target, y.target);
      EXPECT_EQ(x.tmByQuery, y.tmByQuery);  // bit for bit
      EXPECT_EQ(x.tmByTarget, y.tmByTarget);
      EXPECT_EQ(x.rmsd, y.rmsd);
      EXPECT_EQ(x.alignedLength, y.alignedLength);
      EXPECT_EQ(x.profileScore, y.profileScore);
      if (k > 0) {
        const Hit& prev = one[q][k - 1];
        EXPECT_TRUE(prev.tmByQuery > x.tmByQuery || (prev.tmByQuery == x.tmByQuery && prev.target < x.target));
      }
    }
  }
  // The copy is the best hit of the original and the other way round.
  EXPECT_EQ(one[0][0].target, 5u);
  EXPECT_NEAR(one[0][0].tmByQuery, 1.0, 1e-9);
  EXPECT_EQ(one[5][0].target, 0u);
}

TEST(TwoStage, PairScoresAreSymmetricBetweenQueryAndTarget) {
  const auto chains = fixtureSet();
  TwoStageOptions o;
  o.method = findProfileMethod("-nw2");
  o.topK = static_cast<uint32_t>(chains.size());
  const auto hits = twoStageSearch(chains, o);
  auto find = [&](uint32_t q, uint32_t t) {
    for (const Hit& h : hits[q])
      if (h.target == t) return h;
    return Hit{};
  };
  for (uint32_t q = 0; q < chains.size(); ++q)
    for (uint32_t t = 0; t < chains.size(); ++t) {
      if (q == t) continue;
      EXPECT_EQ(find(q, t).tmByQuery, find(t, q).tmByTarget);
      EXPECT_EQ(find(q, t).tmMean(), find(t, q).tmMean());  // bit for bit, either side
      EXPECT_EQ(find(q, t).profileScore, find(t, q).profileScore);
    }
}

// Each ranking, with and without the hits shared by both chains of a pair:
// the order, the hit lists and the same bits for any thread count.
TEST(TwoStage, RankingsAndSharedHitsAreOrderedAndDeterministic) {
  const auto chains = fixtureSet();
  const uint32_t n = static_cast<uint32_t>(chains.size());
  struct Case {
    HitRanking ranking;
    bool bothWays;
  };
  for (const Case c : {Case{HitRanking::Mean, false}, Case{HitRanking::Mean, true}, Case{HitRanking::Query, true},
                       Case{HitRanking::Excess, false}}) {
    TwoStageOptions o;
    o.method = findProfileMethod("-sw2");
    o.composition = false;  // one method's z-scores rank as its scores do
    o.topK = 2;
    o.ranking = c.ranking;
    o.bothWays = c.bothWays;
    o.threads = 1;
    const auto one = twoStageSearch(chains, o);
    o.threads = 4;
    const auto many = twoStageSearch(chains, o);
    const auto top = topTargets(profileScores(chains, *o.method, 1), n, o.topK);
    ASSERT_EQ(one.size(), n);
    size_t shared = 0;
    for (uint32_t q = 0; q < n; ++q) {
      ASSERT_EQ(one[q].size(), many[q].size());
      std::vector<uint32_t> got, expected = top[q];
      if (c.bothWays)
        for (uint32_t t = 0; t < n; ++t)
          if (std::find(top[t].begin(), top[t].end(), q) != top[t].end() &&
              std::find(expected.begin(), expected.end(), t) == expected.end())
            expected.push_back(t);
      shared += expected.size() - top[q].size();
      for (size_t k = 0; k < one[q].size(); ++k) {
        const Hit &x = one[q][k], &y = many[q][k];
        got.push_back(x.target);
        EXPECT_EQ(x.query, q);
        EXPECT_EQ(x.target, y.target);
        EXPECT_EQ(x.tmMean(), y.tmMean());
        EXPECT_EQ(x.tmByQuery, y.tmByQuery);
        EXPECT_EQ(x.tmMean(), (x.tmByQuery + x.tmByTarget) / 2.0);
        EXPECT_EQ(x.background, y.background);
        if (k > 0) {
          const Hit& p = one[q][k - 1];
          const double sp = rankingScore(p, c.ranking), sx = rankingScore(x, c.ranking);
          EXPECT_TRUE(sp > sx || (sp == sx && p.target < x.target)) << q << " " << k;
        }
      }
      std::sort(got.begin(), got.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(got, expected) << q;
    }
    if (c.bothWays) {
      EXPECT_GT(shared, 0u);  // the fixture has one-sided top lists
    }
  }
}

// The fragment (60 residues of d1hlba_): by its own length it matches every
// globin above 0.5; the mean, which also counts how little of the other chain
// it covers, keeps only its source chain above 0.5, first in either ranking.
TEST(TwoStage, MeanRankingDiscountsAFragment) {
  const auto chains = fixtureSet();
  TwoStageOptions o;
  o.method = findProfileMethod("-nw2");
  o.topK = static_cast<uint32_t>(chains.size());
  o.ranking = HitRanking::Mean;
  const auto mean = twoStageSearch(chains, o);
  o.ranking = HitRanking::Query;
  const auto query = twoStageSearch(chains, o);
  ASSERT_EQ(mean[6].size(), 6u);
  ASSERT_EQ(query[6].size(), 6u);
  EXPECT_EQ(mean[6][0].target, 2u);
  EXPECT_EQ(query[6][0].target, 2u);
  EXPECT_GT(mean[6][0].tmByQuery, 0.99);
  EXPECT_LT(mean[6][0].tmByTarget, 0.5);
  for (size_t k = 1; k < 6; ++k) {
    EXPECT_GT(query[6][k].tmByQuery, 0.5) << k;
    EXPECT_LT(mean[6][k].tmMean(), 0.5) << k;
  }
  EXPECT_GT(mean[6][0].tmMean(), 0.5);
}

// Every pair of n chains a candidate (-sw2 first).
TwoStageOptions everyPair(uint32_t n) {
  TwoStageOptions o;
  o.method = findProfileMethod("-sw2");
  o.topK = n;
  return o;
}

// Every pair refined: each chain's background is the mean of the lowest
// 80 % of its pairs' tm_mean, and the excess ranking orders by tm_mean less
// the target's background.
TEST(TwoStage, BackgroundIsTheLowerMeanOfEachChainsPairs) {
  const auto chains = fixtureSet();
  const uint32_t n = static_cast<uint32_t>(chains.size());
  const auto hits = twoStageSearch(chains, everyPair(n));
  for (uint32_t t = 0; t < n; ++t) {
    std::vector<double> means;
    for (const Hit& h : hits[t]) means.push_back(h.tmMean());
    ASSERT_EQ(means.size(), n - 1);
    std::sort(means.begin(), means.end());
    const size_t low = (n - 1) * 4 / 5;
    double total = 0.0;
    for (size_t k = 0; k < low; ++k) total += means[k];
    for (uint32_t q = 0; q < n; ++q)
      for (const Hit& h : hits[q])
        if (h.target == t) {
          EXPECT_EQ(h.background, total / static_cast<double>(low)) << q << " " << t;
        }
  }
}

}  // namespace

TEST(BestQuickHits, HighestFirstTiesToTheLowerTargetNanLast) {
  struct Case {
    std::vector<double> scores;
    std::vector<uint32_t> targets;
    uint32_t count;
    std::vector<uint32_t> expected;  // positions
  };
  const Case cases[] = {
      {{0.3, 0.5, 0.4}, {7, 8, 9}, 2, {1, 2}},
      {{0.5, 0.5, 0.1}, {9, 4, 2}, 1, {1}},             // a tie to the lower target, not position
      {{NAN, 0.1, NAN, 0.2}, {0, 1, 2, 3}, 3, {3, 1, 0}},  // NaN below every number
      {{0.2, 0.1}, {1, 2}, 0, {0, 1}},                  // 0: every one
      {{0.2, 0.1}, {1, 2}, 9, {0, 1}},
      {{}, {}, 3, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bestQuickHits(c.scores.data(), c.targets.data(), static_cast<uint32_t>(c.scores.size()), c.count),
              c.expected);
}

// The cascade: every pair refined quickly, then each query's fullTop best by
// that (either chain's) again in full; checked against refinePair itself.
TEST(TwoStageCascade, RefinesEachQuerysBestQuickHitsAgainInFull) {
  std::vector<std::vector<_point>> chains;
  for (const char* name : {"d1asha_", "d1b0ba_", "d1hlba_", "scop40/d1jz8a2", "scop40/d1llaa3", "scop40/d1bj7a_",
                           "scop40/d1czya1"})
    chains.push_back(fixtureChain(name));
  const uint32_t n = static_cast<uint32_t>(chains.size());
  std::vector<RefineChain> prepared;
  for (const auto& c : chains) prepared.push_back(prepareRefineChain(c.data(), static_cast<uint32_t>(c.size())));
  RefineScratch scratch;
  std::vector<std::vector<RefineResult>> quick(n, std::vector<RefineResult>(n)), full = quick;
  uint32_t differ = 0;
  for (uint32_t a = 0; a < n; ++a)
    for (uint32_t b = 0; b < n; ++b)
      if (a != b) {
        quick[a][b] = refinePair(prepared[a], prepared[b], quickRefineOptions(), scratch);
        full[a][b] = refinePair(prepared[a], prepared[b], RefineOptions(), scratch);
        differ += quick[a][b].tmByA != full[a][b].tmByA;
      }
  ASSERT_GT(differ, 0u) << "the fixtures do not tell the two refinements apart";
  for (const HitRanking ranking : {HitRanking::Mean, HitRanking::Query})
    for (const uint32_t fullTop : {1u, 2u}) {
      SCOPED_TRACE("fullTop=" + std::to_string(fullTop) + " query ranking=" + std::to_string(ranking == HitRanking::Query));
      auto quickScore = [&](uint32_t q, uint32_t t) {
        const RefineResult& r = quick[q][t];
        return ranking == HitRanking::Query ? r.tmByA : (r.tmByA + r.tmByB) / 2.0;
      };
      // Each query's best fullTop by the quick score, ties to the lower target.
      std::vector<std::vector<bool>> again(n, std::vector<bool>(n, false));
      for (uint32_t q = 0; q < n; ++q) {
        std::vector<uint32_t> others;
        for (uint32_t t = 0; t < n; ++t)
          if (t != q) others.push_back(t);
        std::stable_sort(others.begin(), others.end(),
                         [&](uint32_t x, uint32_t y) { return quickScore(q, x) > quickScore(q, y); });
        for (uint32_t k = 0; k < fullTop; ++k) again[q][others[k]] = again[others[k]][q] = true;
      }
      TwoStageOptions o;
      o.method = findProfileMethod("-sw2");
      o.topK = n - 1;  // every pair
      o.ranking = ranking;
      o.fullTop = fullTop;
      o.threads = 3;
      const auto hits = twoStageSearch(chains, o);
      uint32_t keptQuick = 0, tookFull = 0;
      for (uint32_t q = 0; q < n; ++q) {
        ASSERT_EQ(hits[q].size(), n - 1);
        for (const Hit& h : hits[q]) {
          const uint32_t t = h.target;
          const RefineResult& qr = quick[q][t];
          const RefineResult& fr = full[q][t];
          const RefineResult& expected = again[q][t] ? fr : qr;
          keptQuick += !again[q][t] && qr.tmByA != fr.tmByA;
          tookFull += again[q][t] && qr.tmByA != fr.tmByA;
          EXPECT_EQ(h.tmByQuery, expected.tmByA) << q << " " << t;
          EXPECT_EQ(h.tmByTarget, expected.tmByB) << q << " " << t;
          EXPECT_EQ(h.rmsd, expected.rmsd) << q << " " << t;
        }
      }
      EXPECT_GT(keptQuick, 0u);  // the cascade made a difference both ways
      EXPECT_GT(tookFull, 0u);
    }
}

// A pair refined again takes the full refinement's result, the one a search
// without the cascade gives, even where the quick one scored higher:
// d1biaa2 against d2veaa3 scores higher by the shorter chain without
// fragment starts than with them.
TEST(TwoStageCascade, APairRefinedAgainTakesTheFullResult) {
  const std::vector<std::vector<_point>> chains = {fixtureChain("scop40/d1biaa2"), fixtureChain("scop40/d2veaa3"),
                                                   fixtureChain("d1mbaa_")};
  const RefineChain a = prepareRefineChain(chains[0].data(), static_cast<uint32_t>(chains[0].size()));
  const RefineChain b = prepareRefineChain(chains[1].data(), static_cast<uint32_t>(chains[1].size()));
  ASSERT_LT(chains[0].size(), chains[1].size());
  RefineScratch scratch;
  const RefineResult quick = refinePair(a, b, quickRefineOptions(), scratch);
  const RefineResult full = refinePair(a, b, RefineOptions(), scratch);
  ASSERT_GT(quick.tmByA, full.tmByA);
  TwoStageOptions o;
  o.method = findProfileMethod("-sw2");
  o.topK = 2;
  o.fullTop = 1;  // d2veaa3 is the first query's best by the quick refinement
  auto hitOf = [](const std::vector<Hit>& hits, uint32_t t) {
    for (const Hit& h : hits)
      if (h.target == t) return h;
    ADD_FAILURE() << "no target " << t;
    return Hit();
  };
  const auto hits = twoStageSearch(chains, o);
  ASSERT_EQ(hits[0][0].target, 1u);
  EXPECT_EQ(hits[0][0].tmByQuery, full.tmByA);
  EXPECT_EQ(hitOf(hits[1], 0).tmByTarget, full.tmByA);
  EXPECT_EQ(hitOf(hits[1], 0).tmByQuery, full.tmByB);
  o.fullTop = 0;
  const auto plain = twoStageSearch(chains, o);
  EXPECT_EQ(hitOf(plain[0], 1).tmByQuery, full.tmByA);
  // Where both chains' best is another pair, the quick result stays.
  EXPECT_NE(hitOf(hits[0], 2).tmByQuery, hitOf(plain[0], 2).tmByQuery);
}
