// Tie-breaks of the cell choice and the local zero floor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "cell_choice.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

struct ChoiceCase {
  float U, G, L;
  int direction;
  float score;
};

TEST(CellChoice, TieBreakTable) {
  const ChoiceCase cases[] = {
      {1, 1, 1, 3, 1},          // all equal: left
      {2, 2, 1, 2, 2},          // U = G > L: diagonal
      {2, 1, 2, 3, 2},          // U > G, U = L: left
      {1, 2, 2, 3, 2},          // G = L > U: left
      {3, 2, 1, 1, 3},          // U strictly largest: up
      {1, 3, 2, 2, 3},          // G strictly largest
      {1, 2, 3, 3, 3},          // L strictly largest
      {kNaN, 2, 1, 2, 2},       // NaN in U is never taken
      {kNaN, 1, 2, 3, 2},
      {3, kNaN, 1, 3, 1},       // NaN in G: every comparison with it fails, L
      {1, kNaN, 2, 3, 2},
  };
  for (const ChoiceCase& c : cases) {
    const _cell cell = chooseCell(c.U, c.G, c.L);
    EXPECT_EQ(cell.direction, c.direction) << c.U << " " << c.G << " " << c.L;
    EXPECT_EQ(cell.score, c.score) << c.U << " " << c.G << " " << c.L;
  }
}

TEST(CellChoice, NaNInLeftIsTaken) {
  const _cell cell = chooseCell(1, 2, kNaN);
  EXPECT_EQ(cell.direction, 3);
  EXPECT_TRUE(std::isnan(cell.score));
}

TEST(CellChoice, LocalZeroFromDiagonalDiffersFromFloor) {
  const _cell exact = chooseLocalCell(-0.53f, 0.0f, -0.53f);
  EXPECT_EQ(exact.direction, 2);
  EXPECT_EQ(exact.score, 0.0f);
  const _cell floor = chooseLocalCell(-0.53f, -1.68f, -0.53f);
  EXPECT_EQ(floor.direction, 0);
  EXPECT_EQ(floor.score, 0.0f);
  const _cell zeroLeft = chooseLocalCell(-0.5f, -1.0f, 0.0f);
  EXPECT_EQ(zeroLeft.direction, 3);
  EXPECT_EQ(zeroLeft.score, 0.0f);
}

// The branch-free forms against the plain ones on every triple of a set
// holding ties, signed zeros, infinities and NaN: same code, same bits.
TEST(CellChoice, SelectFormsEqualThePlainOnes) {
  const float values[] = {-1.5f, -0.53f, -0.0f, 0.0f, 0.25f, 1.0f, 2.0f, std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), kNaN};
  const auto bits = [](float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
  };
  for (float U : values)
    for (float G : values)
      for (float L : values) {
        const _cell plain = chooseCell(U, G, L), select = chooseCellSelect(U, G, L);
        EXPECT_EQ(select.direction, plain.direction) << U << " " << G << " " << L;
        EXPECT_EQ(bits(select.score), bits(plain.score)) << U << " " << G << " " << L;
        const _cell local = chooseLocalCell(U, G, L), localSelect = chooseLocalCellSelect(U, G, L);
        EXPECT_EQ(localSelect.direction, local.direction) << U << " " << G << " " << L;
        EXPECT_EQ(bits(localSelect.score), bits(local.score)) << U << " " << G << " " << L;
      }
}

}  // namespace
