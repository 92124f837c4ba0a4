// Per-query background fits: parameters recovered from generated samples
// (with a top tail of relatives, with unreturned scores), the length term
// kept only where the data show one, the fallback and its absence, E-values
// and the sampled all-pairs backgrounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "background_sample.h"
#include "censored_gumbel_fit.h"
#include "gumbel.h"
#include "score_background.h"
#include "search_background.h"

namespace {

struct Sample {
  std::vector<float> scores;
  std::vector<uint32_t> lengths;
};

// n unrelated entries of lengths 40..600 whose scores follow a Gumbel of
// scale 2.5 and location 9 + slope * (ln L - ln 150), plus `relatives`
// entries scoring 40..80.
Sample generate(uint64_t seed, size_t n, double slope, size_t relatives) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(1e-12, 1.0);
  Sample s;
  for (size_t k = 0; k < n; ++k) {
    const uint32_t length = 40 + static_cast<uint32_t>(unit(rng) * 560);
    const double location = 9.0 + slope * (std::log(length) - std::log(150.0));
    s.lengths.push_back(length);
    s.scores.push_back(static_cast<float>(location - 2.5 * std::log(-std::log(unit(rng)))));
  }
  for (size_t k = 0; k < relatives; ++k) s.scores[k * 7 % n] = static_cast<float>(40.0 + 40.0 * unit(rng));
  return s;
}

// Options of a method with neither a fallback model nor a tail: the fitted
// Gumbel alone.
BackgroundOptions plainGumbel() {
  BackgroundOptions options;
  options.method = "-plain";
  return options;
}

// The fitted location for a target of 150 residues.
double locationAt150(const ScoreBackground& b) { return b.location + b.slope * (std::log(150.0) - b.centre); }

TEST(BackgroundFit, RecoversTheParametersOfGeneratedSamples) {
  struct Case {
    const char* what;
    size_t n;
    double slope;
    size_t relatives;
    size_t returned;     // scores the search returned (the rest NaN); 0: all
    uint32_t fitPoints;  // 0: the default's
  } cases[] = {
      {"no length term", 3000, 0.0, 0, 0, 3000},
      {"a length term", 3000, 1.5, 0, 0, 3000},
      {"relatives in the top tail", 3000, 1.5, 60, 0, 3000},
      {"only the best 1000 returned", 3000, 1.5, 60, 1000, 3000},
      {"more entries than fit points", 20000, 1.5, 200, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sample s = generate(7, c.n, c.slope, c.relatives);
    if (c.returned) {
      std::vector<float> sorted = s.scores;
      std::sort(sorted.begin(), sorted.end(), std::greater<float>());
      const float last = sorted[c.returned - 1];
      for (float& v : s.scores)
        if (v < last) v = std::nanf("");
    }
    BackgroundOptions options;
    if (c.fitPoints) options.maxFitPoints = c.fitPoints;
    const ScoreBackground b = fitScoreBackground(s.scores, s.lengths, 150, options);
    ASSERT_EQ(b.source, BackgroundSource::query);
    EXPECT_EQ(b.searched, c.n);
    EXPECT_NEAR(locationAt150(b), 9.0, 0.25);
    EXPECT_NEAR(b.slope, c.slope, 0.3);
    EXPECT_NEAR(b.scale, 2.5, 0.15);
  }
}

TEST(BackgroundFit, ASearchAsksForTheBestQuarterOfALargeDatabase) {
  struct Case {
    uint32_t shown;
    uint64_t entries;
    uint32_t expected;
  } cases[] = {
      {10, 500, 500},         // small: every entry
      {10, 2000, 2000},       // the band's 2,000 and the tail are all there is
      {10, 20000, 5001},      // 5 % tail, 20 % band, one below it
      {10, 10000000, 100000}, // the daemon's limit
      {6000, 20000, 6000},    // never fewer than shown
      {10, 0, 10},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fitRecordCount(c.shown, c.entries, 100000), c.expected) << c.shown << " of " << c.entries;
}

TEST(BackgroundFit, TheBestQuarterGivesTheEvaluesOfEveryScore) {
  const size_t n = 20000;
  const Sample s = generate(17, n, 1.5, 100);
  std::vector<uint32_t> order(n);
  for (uint32_t k = 0; k < n; ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return s.scores[a] > s.scores[b]; });
  std::vector<uint32_t> indices(order.begin(), order.begin() + fitRecordCount(10, n, 100000));
  std::vector<float> best;
  for (uint32_t k : indices) best.push_back(s.scores[k]);
  const ScoreBackground all = fitScoreBackground(s.scores, s.lengths, 150, plainGumbel());
  const ScoreBackground quarter = fitSearchBackground(indices, best, s.lengths, 150, plainGumbel());
  ASSERT_EQ(quarter.source, BackgroundSource::query);
  EXPECT_EQ(quarter.searched, n);
  // The score an unrelated entry of 150 residues reaches once in n.
  const double once = 9.0 + 1.5 * (std::log(150.0) - std::log(150.0)) - 2.5 * std::log(-std::log1p(-1.0 / n));
  for (const ScoreBackground* b : {&all, &quarter}) {
    EXPECT_GT(profileEvalue(*b, once, 150), 0.5);
    EXPECT_LT(profileEvalue(*b, once, 150), 2.0);
  }
  for (size_t r = 100; r < 110; ++r) {  // the best unrelated entries (the relatives are first)
    const uint32_t k = order[r];
    EXPECT_NEAR(std::log(profileEvalue(quarter, s.scores[k], s.lengths[k])),
                std::log(profileEvalue(all, s.scores[k], s.lengths[k])), 0.7)
        << r;
  }
}

TEST(BackgroundFit, RelativesLeftInTheFitWidenTheBackground) {
  // What the excluded tail is for: with every score observed the fit is
  // pulled up by the relatives and their E-values grow.
  const Sample s = generate(11, 3000, 0.0, 150);
  BackgroundOptions all = plainGumbel();
  all.tailFraction = 1e-9;
  const ScoreBackground censored = fitScoreBackground(s.scores, s.lengths, 150, plainGumbel());
  const ScoreBackground uncensored = fitScoreBackground(s.scores, s.lengths, 150, all);
  EXPECT_NEAR(censored.scale, 2.5, 0.15);
  EXPECT_GT(uncensored.scale, 3.0);
  EXPECT_LT(profileEvalue(censored, 40.0, 150), profileEvalue(uncensored, 40.0, 150) / 100.0);
}

TEST(BackgroundFit, KeepsTheLengthTermOnlyWhereTheDataShowOne) {
  int kept = 0;
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    const Sample s = generate(seed, 1000, 0.0, 0);
    kept += fitScoreBackground(s.scores, s.lengths, 150, BackgroundOptions()).slope != 0.0;
  }
  EXPECT_LE(kept, 2);  // the test's level is 1 %
  const Sample s = generate(3, 1000, 1.0, 0);
  EXPECT_NE(fitScoreBackground(s.scores, s.lengths, 150, BackgroundOptions()).slope, 0.0);
}

TEST(BackgroundFit, EValuesCountTheSearchedEntries) {
  const Sample s = generate(5, 5000, 1.0, 0);
  const ScoreBackground b = fitScoreBackground(s.scores, s.lengths, 150, plainGumbel());
  // Of 5000 unrelated entries, about E score at least the score of E-value E.
  for (double e : {1.0, 10.0, 100.0}) {
    size_t above = 0;
    for (size_t k = 0; k < s.scores.size(); ++k) above += profileEvalue(b, s.scores[k], s.lengths[k]) <= e;
    EXPECT_NEAR(static_cast<double>(above), e, 3 * std::sqrt(e) + 1) << "E = " << e;
  }
  // A longer target needs a higher score for the same E-value.
  EXPECT_LT(profileEvalue(b, 30.0, 100), profileEvalue(b, 30.0, 500));
  // Deep in the tail the E-value keeps its precision instead of reaching 0.
  const double far = profileEvalue(b, 200.0, 150);
  EXPECT_GT(far, 0.0);
  EXPECT_NEAR(std::log(far), std::log(5000.0) - (200.0 - locationAt150(b)) / b.scale, 1e-9);
}

TEST(BackgroundFit, BeyondTheKneeTheBuiltInTailThinsOutMoreSlowly) {
  const Sample s = generate(5, 5000, 1.0, 0);
  const ScoreBackground plain = fitScoreBackground(s.scores, s.lengths, 150, plainGumbel());
  const ScoreBackground b = fitScoreBackground(s.scores, s.lengths, 150, BackgroundOptions());
  ASSERT_LT(b.tail.rate, 1.0);
  ASSERT_GT(b.tail.rate, 0.0);
  EXPECT_EQ(plain.tail.rate, 1.0);
  // Score of the knee: P = exp(logKnee) for a target of 150 residues.
  const double knee = locationAt150(b) - b.scale * std::log(-std::log1p(-std::exp(b.tail.logKnee)));
  for (double over : {-5.0, -0.01, 0.01, 5.0, 40.0, 400.0}) {
    const double score = knee + over;
    const double gumbel = profileEvalue(plain, score, 150);
    const double tailed = profileEvalue(b, score, 150);
    if (over < 0) {
      EXPECT_DOUBLE_EQ(tailed, gumbel) << over;
    } else {
      const double logP = gumbelLogSurvival(score, locationAt150(b), b.scale);
      EXPECT_NEAR(std::log(tailed / 5000.0), b.tail.logKnee + b.tail.rate * (logP - b.tail.logKnee), 1e-9) << over;
      EXPECT_GE(tailed, gumbel) << over;
    }
  }
  // Continuous at the knee.
  EXPECT_NEAR(profileEvalue(b, knee - 1e-9, 150), profileEvalue(b, knee + 1e-9, 150), 1e-6);
}

TEST(BackgroundFit, SmallSearchesUseTheFallbackAndSayWhenThereIsNone) {
  const Sample s = generate(9, 120, 0.0, 0);
  BackgroundOptions options;
  const ScoreBackground b = fitScoreBackground(s.scores, s.lengths, 150, options);
  EXPECT_EQ(b.source, BackgroundSource::fallback);
  EXPECT_EQ(b.searched, 120u);
  EXPECT_GT(b.scale, 0.0);
  const double e = profileEvalue(b, 25.0, 150);
  EXPECT_GT(e, 0.0);
  EXPECT_LT(e, profileEvalue(b, 10.0, 150));

  options.method = "-plain";
  const ScoreBackground none = fitScoreBackground(s.scores, s.lengths, 150, options);
  EXPECT_EQ(none.source, BackgroundSource::none);
  EXPECT_TRUE(std::isnan(profileEvalue(none, 25.0, 150)));
  EXPECT_STREQ(backgroundSourceName(none.source), "none");
  EXPECT_STREQ(backgroundSourceName(BackgroundSource::query), "query");
  EXPECT_STREQ(backgroundSourceName(BackgroundSource::fallback), "fallback");
}

TEST(BackgroundFit, DegenerateSamplesFallBack) {
  struct Case {
    const char* what;
    std::vector<float> scores;
  } cases[] = {
      {"all equal", std::vector<float>(500, 3.0f)},
      {"none returned", std::vector<float>(500, std::nanf(""))},
      {"one returned", [] {
         std::vector<float> v(500, std::nanf(""));
         v[3] = 12.0f;
         return v;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint32_t> lengths(c.scores.size(), 150);
    const ScoreBackground b = fitScoreBackground(c.scores, lengths, 150, BackgroundOptions());
    EXPECT_EQ(b.source, BackgroundSource::fallback);
    EXPECT_TRUE(std::isfinite(profileEvalue(b, 20.0, 150)));
  }
}

TEST(BackgroundFit, TheSurvivalKeepsItsPrecisionInBothTails) {
  EXPECT_DOUBLE_EQ(gumbelSurvival(0.0, 0.0, 1.0), -std::expm1(-1.0));
  EXPECT_NEAR(gumbelSurvival(-30.0, 0.0, 1.0), 1.0, 1e-15);
  const double far = gumbelSurvival(60.0, 0.0, 1.0);
  EXPECT_NEAR(far / std::exp(-60.0), 1.0, 1e-12);
  EXPECT_NEAR(gumbelLogSurvival(900.0, 0.0, 1.0), -900.0, 1e-9);
  EXPECT_NEAR(gumbelLogSurvival(2.0, 0.0, 1.0), std::log(gumbelSurvival(2.0, 0.0, 1.0)), 1e-14);
}

// Points of a fit from a generated sample: the band [lower, upper) observed,
// the scores under it censored at lower, covariates ln(length).
std::vector<FitPoint> bandPoints(const Sample& s, double lower, double upper) {
  std::vector<FitPoint> points;
  for (size_t k = 0; k < s.scores.size(); ++k) {
    if (s.scores[k] >= upper) continue;
    FitPoint p;
    p.covariate = std::log(static_cast<double>(s.lengths[k]));
    p.kind = s.scores[k] > lower ? PointKind::observed : PointKind::below;
    p.value = p.kind == PointKind::observed ? s.scores[k] : lower;
    points.push_back(p);
  }
  return points;
}

TEST(CensoredGumbelFit, CensoredPointsCountAsTheirWeightInAnyOrder) {
  const Sample s = generate(21, 4000, 1.5, 0);
  std::vector<FitPoint> points = bandPoints(s, 12.0, 25.0);
  const GumbelFit one = fitGumbel(points, 25.0, true);
  // The same censored points merged by hand, and all of them reversed.
  std::vector<FitPoint> merged;
  std::vector<FitPoint> censored;
  for (const FitPoint& p : points) (p.kind == PointKind::observed ? merged : censored).push_back(p);
  std::sort(censored.begin(), censored.end(),
            [](const FitPoint& a, const FitPoint& b) { return a.covariate < b.covariate; });
  for (const FitPoint& p : censored)
    if (merged.back().kind == PointKind::below && merged.back().covariate == p.covariate)
      merged.back().weight += 1;
    else
      merged.push_back(p);
  ASSERT_LT(merged.size(), points.size() / 2);
  std::reverse(points.begin(), points.end());
  ASSERT_TRUE(one.converged);
  for (const GumbelFit& other : {fitGumbel(merged, 25.0, true), fitGumbel(points, 25.0, true)}) {
    ASSERT_TRUE(other.converged);
    EXPECT_NEAR(other.location, one.location, 1e-9);
    EXPECT_NEAR(other.slope, one.slope, 1e-9);
    EXPECT_NEAR(other.scale, one.scale, 1e-9);
    EXPECT_NEAR(other.slopeVariance, one.slopeVariance, 1e-9 * one.slopeVariance);
  }
}

TEST(CensoredGumbelFit, TheSlopesVarianceIsItsScatterOverSamples) {
  // The Wald test of the length term rests on it.
  double sum = 0, sum2 = 0, variance = 0;
  const int seeds = 60;
  for (int seed = 1; seed <= seeds; ++seed) {
    const Sample s = generate(100 + seed, 2000, 1.5, 0);
    const GumbelFit f = fitGumbel(bandPoints(s, 10.0, 18.0), 18.0, true);
    ASSERT_TRUE(f.converged) << seed;
    EXPECT_TRUE(std::isnan(fitGumbel(bandPoints(s, 10.0, 18.0), 18.0, false).slopeVariance));
    sum += f.slope;
    sum2 += f.slope * f.slope;
    variance += f.slopeVariance;
  }
  const double mean = sum / seeds, scatter = sum2 / seeds - mean * mean;
  EXPECT_NEAR(mean, 1.5, 0.1);
  EXPECT_GT(variance / seeds, 0.6 * scatter);
  EXPECT_LT(variance / seeds, 1.6 * scatter);
}

TEST(BackgroundSamples, TheFitDoesNotDependOnTheOrderOfOffers) {
  const size_t n = 900;
  const Sample s = generate(13, n, 1.0, 20);
  // A symmetric score of each pair from the sample's per-entry scores.
  auto score = [&](uint32_t i, uint32_t j) { return 0.5f * (s.scores[i] + s.scores[j]); };
  BackgroundSamples rows, reversed;
  startBackgroundSamples(&rows, n, 300);
  startBackgroundSamples(&reversed, n, 300);
  std::vector<float> row;
  for (uint32_t i = 0; i < n; ++i) {
    row.clear();
    for (uint32_t j = i + 1; j < n; ++j) row.push_back(score(i, j));
    offerSampleRow(&rows, i, row.data(), static_cast<uint32_t>(row.size()), s.lengths.data());
  }
  for (uint32_t i = n; i-- > 0;)
    for (uint32_t j = n; --j > i;) offerSamplePair(&reversed, i, j, score(i, j), s.lengths[i], s.lengths[j]);
  for (uint32_t e : {0u, 1u, 450u, 899u}) {
    EXPECT_GE(rows.samples[e].size(), 290u);
    EXPECT_LE(rows.samples[e].size(), 310u);
    const ScoreBackground a = fitSampledBackground(rows.samples[e], n - 1, s.lengths[e], BackgroundOptions());
    const ScoreBackground b = fitSampledBackground(reversed.samples[e], n - 1, s.lengths[e], BackgroundOptions());
    EXPECT_EQ(a.source, BackgroundSource::query);
    EXPECT_EQ(a.searched, n - 1);
    EXPECT_EQ(a.location, b.location);
    EXPECT_EQ(a.slope, b.slope);
    EXPECT_EQ(a.scale, b.scale);
  }
}

}  // namespace
