// The targets of one query that go on to the refinement: chosen from its
// profile scores against every target, by refine/'s first stage
// (first_stage.h).
#pragma once

#include <cstdint>
#include <vector>

#include "first_stage.h"

constexpr uint32_t kNoTarget = UINT32_MAX;

// rows[m][t]: the query's score of target t < count under first-stage method
// m (one or two methods); with compositions (the targets' secondary-structure
// compositions, query the query's) the composition difference counts too.
// The k targets other than exclude by chooseCandidates, best first.
std::vector<uint32_t> selectCandidates(const std::vector<const float*>& rows, uint32_t count, uint32_t exclude,
                                       uint32_t k, const SecondaryComposition* compositions = nullptr,
                                       SecondaryComposition query = SecondaryComposition());
