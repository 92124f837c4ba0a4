// Profile edge cases and the layout of the two-width profile.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "load_pdb.h"
#include "profile.h"

namespace {

// Runs computeProfile on tiny chains whose values can be worked out by hand, then checks the
// two-width layout on a real structure. profileOf stores one value per width for each residue,
// residue after residue, and fills the array with -1 beforehand, so an expected 0 must really have
// been written.
std::vector<float> profileOf(const std::vector<_point>& points, std::vector<float> widths) {
  std::vector<float> values(points.size() * widths.size(), -1.0f);
  computeProfile(points.data(), static_cast<uint32_t>(points.size()), static_cast<uint32_t>(widths.size()),
                 widths.data(), values.data());
  return values;
}

TEST(Profile, ChainsOfOneOrTwoResiduesAreAllZero) {
  for (const std::vector<_point>& points : {std::vector<_point>{{1, 2, 3}},
                                            std::vector<_point>{{1, 2, 3}, {4.8f, 2, 3}}})
    for (float v : profileOf(points, {5.0f, 14.5f})) EXPECT_EQ(v, 0.0f);
}

// Chain neighbours add nothing, so each end sees only the other end and gets that distance,
// sqrt(40.02) or about 6.33, under either width. The middle residue has only neighbours and gets
// 0.
TEST(Profile, ThreeResidueEndsEqualEndToEndDistance) {
  const std::vector<_point> points = {{0, 0, 0}, {3.8f, 0, 0}, {5.5f, 3.1f, 0.4f}};
  const float ends = std::sqrt(5.5f * 5.5f + 3.1f * 3.1f + 0.4f * 0.4f);
  const std::vector<float> values = profileOf(points, {5.0f, 14.5f});
  for (int k = 0; k < 2; ++k) {
    EXPECT_NEAR(values[0 * 2 + k], ends, 1e-5f);
    EXPECT_EQ(values[1 * 2 + k], 0.0f);
    EXPECT_NEAR(values[2 * 2 + k], ends, 1e-5f);
  }
}

TEST(Profile, PartnerBeyondTheWeightRangeAddsNothing) {
  // 200 A is beyond 26.6 sigma for sigma 5 but not for sigma 100.
  const std::vector<_point> points = {{0, 0, 0}, {3.8f, 0, 0}, {200, 0, 0}};
  const std::vector<float> values = profileOf(points, {5.0f, 100.0f});
  // Indices 0 and 4 are the two ends under sigma 5, where 200 A is 40 sigma; 1 and 5 are the same
  // ends under sigma 100, where it is 2 sigma.
  EXPECT_EQ(values[0], 0.0f);
  EXPECT_EQ(values[4], 0.0f);
  EXPECT_NEAR(values[1], 200.0f, 1e-3f);
  EXPECT_NEAR(values[5], 200.0f, 1e-3f);
}

TEST(Profile, TwoWidthsInterleaveTheOneWidthProfiles) {
  const float widths[2] = {5.0f, 14.5f};
  _seq one = loadPDB(QEL_EXAMPLES_DIR "/bpti.pdb", 1, &widths[0]);
  _seq other = loadPDB(QEL_EXAMPLES_DIR "/bpti.pdb", 1, &widths[1]);
  _seq both = loadPDB(QEL_EXAMPLES_DIR "/bpti.pdb", 2, widths);
  ASSERT_EQ(both.length, 58u);
  for (uint32_t i = 0; i < both.length; ++i) {
    EXPECT_EQ(both.values[2 * i], one.values[i]) << i;
    EXPECT_EQ(both.values[2 * i + 1], other.values[i]) << i;
  }
  // The widths must give different values, or a swapped interleaving would pass unnoticed.
  EXPECT_NE(one.values[10], other.values[10]);
  for (_seq* s : {&one, &other, &both}) {
    std::free(s->values);
    std::free(s->coords);
  }
}

}  // namespace
