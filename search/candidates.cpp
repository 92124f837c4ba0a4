/*
 * Packs one query's score rows, its composition and the target to leave out into a CandidateRow,
 * from which chooseCandidates picks up to k targets.
 */
#include "candidates.h"

std::vector<uint32_t> selectCandidates(const std::vector<const float*>& rows, uint32_t count, uint32_t exclude,
                                       uint32_t k, const SecondaryComposition* compositions,
                                       SecondaryComposition query) {
  if (rows.empty()) return {};
  CandidateRow row;
  row.first = rows[0];
  row.second = rows.size() > 1 ? rows[1] : nullptr;
  row.targets = count;
  // kNoTarget becomes -1; widening keeps other indices non-negative.
  row.self = exclude == kNoTarget ? -1 : static_cast<int64_t>(exclude);
  row.query = query;
  row.compositions = compositions;
  return chooseCandidates(row, k);
}
