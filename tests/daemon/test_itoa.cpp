/*
 * Checks the text itoa gives for zero, for both signs and at both ends of the int range, and that
 * a short result after a long one carries no leftover digits.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "itoa.h"

TEST(Itoa, FormatsDecimalValues) {
  const struct {
    int value;
    const char* text;
  } cases[] = {
      {0, ""},          {7, "7"},           {10, "10"},          {150, "150"},
      {INT_MAX, "2147483647"}, {-1, "-1"}, {-40, "-40"}, {INT_MIN, "-2147483648"},
  };
  for (const auto& c : cases) EXPECT_EQ(std::string(itoa(c.value)), c.text) << c.value;
}

TEST(Itoa, LaterShorterValueHidesEarlierDigits) {
  const char* first = itoa(123456);
  ASSERT_EQ(std::string(first), "123456");
  const char* second = itoa(7);
  EXPECT_EQ(std::string(second), "7");
  EXPECT_EQ(std::string(itoa(-3)), "-3");
  EXPECT_EQ(std::string(itoa(0)), "");
}

TEST(Itoa, ValueFromAWireWordOfTwoToThe31) {
  // 2147483648 is INT_MAX + 1, so the cast to int wraps to INT_MIN.
  const unsigned int wire = 2147483648u;
  EXPECT_EQ(std::string(itoa(static_cast<int>(wire))), "-2147483648");
}
