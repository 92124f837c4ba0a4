// The targets of one query that go on to the refinement: chosen from its
// profile scores against every target.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t kNoTarget = UINT32_MAX;

// rows[m][t]: the query's score of target t < count under first-stage method
// m (one or two methods). The k targets other than exclude with the highest
// score, ties to the lower index, best first; with two methods, targets
// ordered by the better of their two ranks (rank = position by score, ties to
// the lower index), then by the worse, then by index.
std::vector<uint32_t> selectCandidates(const std::vector<const float*>& rows, uint32_t count, uint32_t exclude,
                                       uint32_t k);
