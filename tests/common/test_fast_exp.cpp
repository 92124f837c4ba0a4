/*
 * Pins exact results of fastExp, an approximation of exp with a cut-off to zero, and requires
 * fastExpPure to return the same bits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "fast_exp.h"

namespace {

// memcpy reads the bits without breaking the aliasing rules; the shift keeps the sign, the
// exponent and the top 20 fraction bits.
uint32_t highWord(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return static_cast<uint32_t>(bits >> 32);
}

}  // namespace

TEST(FastExp, ReferenceValues) {
  const struct {
    double y;
    double expected;
  } cases[] = {
      {0.0, 0.9710078239440918},
      {-1.0, 0.3748300075531006},
      {-10.0, 4.623612039722502e-05},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fastExp(c.y), c.expected) << "y=" << c.y;
    EXPECT_EQ(fastExpPure(c.y), c.expected) << "y=" << c.y;
  }
  EXPECT_EQ(highWord(fastExp(0.0)), 1072632447u);
}

// The cut-off lies between the neighbouring inputs -709.05 and -709.04.
TEST(FastExp, ZeroBelowRange) {
  EXPECT_EQ(fastExp(-709.05), 0.0);
  EXPECT_EQ(fastExp(-1e30), 0.0);
  EXPECT_EQ(fastExp(-std::numeric_limits<double>::infinity()), 0.0);
  EXPECT_GT(fastExp(-709.04), 0.0);
}

TEST(FastExp, PureFormMatchesStaticUnionBitForBit) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(-800.0f, 0.0f);
  for (int n = 0; n < 200000; ++n) {
    const double y = static_cast<double>(dist(rng));
    const double a = fastExp(y), b = fastExpPure(y);
    // memcmp also tells 0.0 from -0.0, which == does not.
    ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "y=" << y;
  }
  // Inputs no profile produces still give a defined value, the same in both.
  for (double y : {std::numeric_limits<double>::quiet_NaN(), 800.0, 1e300}) {
    const double a = fastExp(y), b = fastExpPure(y);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "y=" << y;
    // With just the sign bit set in the high word, the result is -0.0 or a tiny negative number.
    EXPECT_EQ(highWord(a), 0x80000000u) << "y=" << y;
  }
}
