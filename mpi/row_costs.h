// Cost of the rows of the all-pairs triangle, and how they are cut into
// blocks to deal out.
#pragma once

#include <cstdint>
#include <vector>

// Work of pair (i, j) counted as lengths[i] x lengths[j] cells plus a fixed
// charge per pair.
constexpr uint64_t kPairCharge = 64;

// cost[i] = work of the pairs (i, j), j > i. Each is at most 2^64 / N.
std::vector<uint64_t> rowCosts(const uint32_t* lengths, uint32_t count);

struct BlockLimits {
  uint64_t targetCells = 0;  // a block stops once it holds this much work
  uint64_t maxScores = 0;    // ... or before it would exceed this many scores
};

// End of the block that starts at row begin (< count): at least one row, then
// rows while the block's work is below targetCells and its scores stay
// within maxScores.
uint32_t blockEnd(const std::vector<uint64_t>& costs, uint32_t begin, const BlockLimits& limits);

// The limits for the next block when remainingCells of work are left and
// ranks ranks share it: a quarter of each rank's share (shrinking towards
// the end so the last blocks are small), no less than a floor.
BlockLimits nextBlockLimits(uint64_t remainingCells, unsigned ranks, uint64_t maxScores);
