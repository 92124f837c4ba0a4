/*
 * Checks that divideByAvg divides each column of a row-major slice by that column's own mean, in
 * place.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "divide_by_avg.h"

TEST(DivideByAvg, ColumnsAreNormalisedIndependently) {
  std::vector<float> v = {1.0f, 10.0f, 3.0f, 30.0f};
  divideByAvg(2, v.data(), 0, 2);
  EXPECT_EQ(v, (std::vector<float>{0.5f, 0.5f, 1.5f, 1.5f}));
}

TEST(DivideByAvg, OnlyTheSliceIsTouched) {
  std::vector<float> v = {7.0f, 2.0f, 4.0f, 9.0f};
  divideByAvg(1, v.data(), 1, 2);
  EXPECT_EQ(v, (std::vector<float>{7.0f, 2.0f / 3.0f, 4.0f / 3.0f, 9.0f}));
}

TEST(DivideByAvg, ZeroMeanColumnAndEmptySliceStayUnchanged) {
  std::vector<float> v = {0.0f, 2.0f, 0.0f, 6.0f};
  divideByAvg(2, v.data(), 0, 2);
  EXPECT_EQ(v, (std::vector<float>{0.0f, 0.5f, 0.0f, 1.5f}));
  std::vector<float> w = {5.0f};
  divideByAvg(1, w.data(), 0, 0);
  EXPECT_EQ(w[0], 5.0f);
}

TEST(DivideByAvg, MeanIsTakenBeforeDividingInSinglePrecision) {
  std::vector<float> v = {0.1f, 0.2f, 0.7f};
  // The sum stays in float and in element order, because the comparison below is exact.
  float sum = 0.0f;
  for (float x : v) sum = x + sum;
  const float mean = sum / 3.0f;
  std::vector<float> expected = {0.1f / mean, 0.2f / mean, 0.7f / mean};
  divideByAvg(1, v.data(), 0, 3);
  EXPECT_EQ(v, expected);
}
