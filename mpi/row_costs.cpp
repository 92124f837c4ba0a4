/*
 * Estimates the work in each row of the triangle and cuts the rows into blocks. The target size of
 * a block follows the work left, so it falls as the work runs out, down to a fixed minimum.
 */
#include "row_costs.h"

#include <algorithm>

namespace {

// Blocks below this much work cost more in messages than they balance.
constexpr uint64_t kMinBlockCells = uint64_t{1} << 24;

}  // namespace

std::vector<uint64_t> rowCosts(const uint32_t* lengths, uint32_t count) {
  std::vector<uint64_t> costs(count, 0);
  uint64_t after = 0;  // residues of the entries after i
  // Going backwards keeps after ready: lengths 3, 2, 4 give 3 * 6, 2 * 4 and 0 cells, plus
  // kPairCharge for 2, 1 and 0 pairs.
  for (uint32_t i = count; i-- > 0;) {
    const uint64_t pairs = count - 1 - i;
    costs[i] = uint64_t{lengths[i]} * after + kPairCharge * pairs;
    after += lengths[i];
  }
  return costs;
}

uint32_t blockEnd(const std::vector<uint64_t>& costs, uint32_t begin, const BlockLimits& limits) {
  const uint32_t count = static_cast<uint32_t>(costs.size());
  uint64_t cells = costs[begin];
  uint64_t scores = count - 1 - begin;
  // The first row is taken even if it exceeds the limits, so a block is never empty; begin must be
  // below count.
  uint32_t end = begin + 1;
  while (end < count && cells < limits.targetCells) {
    const uint64_t rowScores = count - 1 - end;
    if (scores + rowScores > limits.maxScores) break;
    cells += costs[end];
    scores += rowScores;
    ++end;
  }
  return end;
}

BlockLimits nextBlockLimits(uint64_t remainingCells, unsigned ranks, uint64_t maxScores) {
  BlockLimits limits;
  // A quarter of an even share: 2^30 cells and 4 ranks give 2^26.
  limits.targetCells = std::max(kMinBlockCells, remainingCells / (4 * uint64_t{std::max(ranks, 1u)}));
  limits.maxScores = maxScores;
  return limits;
}
