/*
 * Compares the whole text from writeScoreRow with literal strings, so number format, tabs and the
 * closing newline are all checked together.
 */
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "score_row.h"

TEST(ScoreRow, DefaultFloatFormatWithATabAfterEachScore) {
  // Default formatting keeps six significant digits: 123456 fits, while 1234567 turns into
  // 1.23457e+06. Small values switch to an exponent below 0.0001.
  const struct {
    float score;
    const char* text;
  } cases[] = {{0.0f, "0"},
               {3.0f, "3"},
               {0.9710078239440918f, "0.971008"},
               {0.5f, "0.5"},
               {123456.0f, "123456"},
               {1234567.0f, "1.23457e+06"},
               {0.0001f, "0.0001"},
               {0.00001234f, "1.234e-05"},
               {std::numeric_limits<float>::quiet_NaN(), "nan"}};
  for (const auto& c : cases) {
    std::ostringstream out;
    writeScoreRow(out, &c.score, 1);
    EXPECT_EQ(out.str(), std::string(c.text) + "\t\n");
  }
  const float row[] = {1.5f, 0.25f, 7.0f};
  std::ostringstream out;
  writeScoreRow(out, row, 3);
  EXPECT_EQ(out.str(), "1.5\t0.25\t7\t\n");
  std::ostringstream empty;
  writeScoreRow(empty, row, 0);
  EXPECT_EQ(empty.str(), "\n");
}
