// Row blocks on every core give the plain aligners' scores bit for bit,
// whatever the blocks, and the dealing covers every row once.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <random>
#include <set>

#include "profile_fixtures.h"
#include "row_blocks.h"
#include "row_costs.h"
#include "score_only.h"
#include "scoring.h"

namespace {

// For a pair with i < j, the later entry j goes in as the first chain and the row's entry i as the
// second. The reference has to keep this order for a bit for bit comparison. Both chains lie in
// the same value array and are told apart by their offsets.
float plainScore(const TestDb& db, PairMethod method, uint32_t i, uint32_t j) {
  const float* v = db.values.data();
  const int32_t lengthB = static_cast<int32_t>(db.lengths[i]);
  return method == PairMethod::Local
             ? sw(db.dim, v, v, db.offsets[j], db.lengths[j], db.offsets[i], lengthB, localNu(db.dim), localGap(db.dim))
             : nw(db.dim, v, v, db.offsets[j], db.lengths[j], db.offsets[i], lengthB, globalNu(db.dim));
}

// Filled by the sink callbacks, which may run on several pool threads at once, so they take the
// lock before touching it. The multiset keeps duplicates, which lets a block reported twice show
// up as a difference.
struct Collected {
  std::mutex lock;
  std::map<uint32_t, std::vector<float>> rows;
  std::multiset<uint64_t> blocksDone;
  std::map<uint32_t, uint64_t> blockOfRow;
};

}  // namespace

TEST(RowBlocks, EveryRowOnceBitForBit) {
  std::mt19937 rng(5);
  const std::vector<uint32_t> lengths = {40, 1, 2, 77, 3, 130, 9, 17, 1, 58, 31, 90, 5, 64, 11, 103, 7, 40, 2, 29};
  for (uint32_t dim : {1u, 2u}) {
    for (PairMethod method : {PairMethod::Global, PairMethod::Local}) {
      const TestDb db = makeDb(dim, randomWalkProfiles(rng, lengths, dim), method == PairMethod::Local);
      const ProfileSet set = db.view();
      Collected got;
      RowBlockSink sink;
      sink.row = [&](const RowBlock& block, uint32_t row, const float* scores, uint32_t count) {
        std::lock_guard<std::mutex> held(got.lock);
        // The scores are copied into the map, and emplace reports false when the row is already
        // there, so a repeated row fails here.
        EXPECT_TRUE(got.rows.emplace(row, std::vector<float>(scores, scores + count)).second) << row;
        got.blockOfRow[row] = block.id;
      };
      sink.blockDone = [&](const RowBlock& block) {
        std::lock_guard<std::mutex> held(got.lock);
        // A block may be reported done only after its rows have been delivered. The empty block
        // {2, 6, 6} passes through this loop zero times but still has to be reported.
        for (uint32_t r = block.begin; r < block.end; ++r) EXPECT_EQ(got.rows.count(r), 1u) << "row " << r;
        got.blocksDone.insert(block.id);
      };
      // Blocks of one, several and no rows, not in row order.
      const std::vector<RowBlock> blocks = {{0, 5, 6}, {1, 0, 5}, {2, 6, 6}, {3, 12, 20}, {4, 6, 12}};
      RowBlockPool* pool = startRowBlockPool(set, method, 3, sink);
      for (const RowBlock& b : blocks) addRowBlock(pool, b);
      // The results are read without the lock from here on, so no callback may still be running
      // once this returns.
      finishRowBlockPool(pool);

      ASSERT_EQ(got.rows.size(), lengths.size());
      EXPECT_EQ(got.blocksDone, (std::multiset<uint64_t>{0, 1, 2, 3, 4}));
      for (uint32_t i = 0; i < lengths.size(); ++i) {
        // Row i holds its scores against the later entries: row 0 has 19 and row 19 has none. The
        // empty last row must arrive too, since the size check above counts 20 rows.
        ASSERT_EQ(got.rows[i].size(), lengths.size() - 1 - i);
        // The score for partner j sits at index j - i - 1, so the pair 3,5 is at index 1 of row 3.
        for (uint32_t j = i + 1; j < lengths.size(); ++j)
          ASSERT_EQ(bitsOf(got.rows[i][j - i - 1]), bitsOf(plainScore(db, method, i, j)))
              << "dim " << dim << " pair " << i << "," << j;
      }
    }
  }
}

TEST(RowCosts, BlocksCoverRowsWithinLimits) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<uint32_t> length(0, 400);
  std::vector<uint32_t> lengths(500);
  for (uint32_t& n : lengths) n = length(rng);
  const std::vector<uint64_t> costs = rowCosts(lengths.data(), 500);
  // Row 0 pays for all its partners.
  uint64_t after = 0;
  for (uint32_t j = 1; j < 500; ++j) after += lengths[j];
  // Widening the length first keeps the multiplication in 64 bits. The pair charge is added once
  // for each of the 499 partners, whatever their lengths.
  EXPECT_EQ(costs[0], uint64_t{lengths[0]} * after + kPairCharge * 499);
  EXPECT_EQ(costs[499], 0u);

  for (const BlockLimits limits : {BlockLimits{1, 1}, BlockLimits{uint64_t{1} << 26, 5000}, BlockLimits{~uint64_t{0}, ~uint64_t{0}}}) {
    uint32_t begin = 0;
    int blocks = 0;
    // The loop ends because each block must move begin forward, which the fatal check on end
    // ensures.
    while (begin < 500) {
      const uint32_t end = blockEnd(costs, begin, limits);
      ASSERT_GT(end, begin);
      uint64_t cells = 0, scores = 0;
      for (uint32_t r = begin; r < end; ++r) cells += costs[r], scores += 499 - r;
      // A block of one row is exempt from both limits, since a row is never split: row 0 alone has
      // 499 scores, far above a limit of 1.
      if (end - begin > 1) {
        EXPECT_LE(scores, limits.maxScores);
        // Taking the last row away must leave the block below the target, which means that no row
        // was added after the target had been reached.
        EXPECT_LT(cells - costs[end - 1], limits.targetCells);  // stopped once the target was met
      }
      begin = end;
      ++blocks;
    }
    // Rows 498 and 499 have one score and none, so a score limit of 1 would let them share a
    // block. Getting 500 blocks also depends on the cell target of 1 ending the block at row 498.
    if (limits.maxScores == 1) {
      EXPECT_EQ(blocks, 500);
    }
    if (limits.maxScores == ~uint64_t{0}) {
      EXPECT_EQ(blocks, 1);
    }
  }
  // Blocks shrink as the work left shrinks, down to a floor.
  EXPECT_GT(nextBlockLimits(uint64_t{1} << 40, 4, 10).targetCells, nextBlockLimits(uint64_t{1} << 36, 4, 10).targetCells);
  EXPECT_EQ(nextBlockLimits(0, 4, 10).targetCells, nextBlockLimits(1000, 4, 10).targetCells);
}
