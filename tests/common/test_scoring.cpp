/*
 * Pins the scoring primitives to worked values, compared exactly, so that a change in the order or
 * precision of the float operations can show up.
 */
#include <gtest/gtest.h>

#include "scoring.h"

TEST(PairDistance, WorkedExample) {
  const float a[] = {0.0f, 1.0f};
  const float b[] = {0.0f, 2.0f};
  // d1=1, d2=0 and d3=1 give 3+1 = 4, summed as in the next test.
  const float D = pairDistance(1, a, 1, b, 1);
  EXPECT_EQ(D, 4.0f);
  EXPECT_EQ(globalMatch(globalNu(1), D), 0.38925695419311523f);
  // The local match adds 1 - 0.67 * 4 = -1.68 to the 0 before it.
  EXPECT_EQ(localDiagonal(0.0f, localNu(1), D), -1.6800000667572021f);
}

TEST(PairDistance, TwoDimensionsAddDimensionZeroFirst) {
  // Residue-major: a = (1, 10), (2, 30); b = (1, 10), (4, 20).
  const float a[] = {1.0f, 10.0f, 2.0f, 30.0f};
  const float b[] = {1.0f, 10.0f, 4.0f, 20.0f};
  // k=0: d1=2, d2=0, d3=2 -> 6+2 = 8; k=1: d1=10, d2=0, d3=10 -> 30+10 = 40.
  EXPECT_EQ(pairDistance(2, a, 1, b, 1), 48.0f);
  EXPECT_EQ(pairDistance(2, a, 1, a, 1), 0.0f);
}

TEST(Parameters, TablesByMethodAndDimension) {
  EXPECT_EQ(globalNu(1), 0.24f);
  EXPECT_EQ(globalNu(2), 0.15f);
  EXPECT_EQ(localNu(1), 0.67f);
  EXPECT_EQ(localNu(2), 0.41f);
  EXPECT_EQ(localGap(1), -0.53f);
  EXPECT_EQ(localGap(2), -0.5f);
}

TEST(Candidates, IdenticalResiduesAddFastExpZeroOrOne) {
  EXPECT_EQ(globalDiagonal(0.0f, 0.15f, 0.0f), 0.9710078239440918f);
  // At distance zero a local match adds exactly 1, so 4 becomes 5, while a global one adds 0.971.
  EXPECT_EQ(localDiagonal(4.0f, 0.41f, 0.0f), 5.0f);
  EXPECT_EQ(globalFinalScore(0.9710078239440918f, 2, 2), 0.9710078239440918f);
}
