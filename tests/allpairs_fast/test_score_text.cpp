/*
 * Checks that appendScoreRow prints floats exactly as a default std::ostream does, each followed
 * by a tab and the row by a newline.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

#include "score_text.h"

// The row text must be what the default stream formatting of a float prints.
TEST(ScoreText, SameAsDefaultStreamFormatting) {
  // 999999.5f sits at the switch to exponent form: rounded to six digits it becomes 1e+06, while
  // 123456 prints in full.
  std::vector<float> scores = {0.0f, -0.0f, 1.0f, 0.9710078f, 123456.0f, 1234567.0f, 0.0001f, 0.00001234f,
                               1e-45f, -2.5f, std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                               -std::numeric_limits<float>::quiet_NaN(), 3.4028235e38f, 999999.5f, 0.30000001f};
  std::mt19937 rng(3);
  for (int n = 0; n < 20000; ++n) {
    // Any 32 bits form a float, so subnormals, huge values and NaNs can turn up too.
    const uint32_t bits = rng();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    scores.push_back(v);
  }
  std::ostringstream expected;
  for (float s : scores) expected << s << "\t";
  expected << "\n";
  std::string line;
  appendScoreRow(line, scores.data(), static_cast<uint32_t>(scores.size()));
  EXPECT_EQ(line, expected.str());
}

TEST(ScoreText, EmptyRowIsANewline) {
  std::string line;
  appendScoreRow(line, nullptr, 0);
  EXPECT_EQ(line, "\n");
}
