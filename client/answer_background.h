// The background of one query's answer from the daemon, and the profile
// E-values of its rows (docs/statistics.md).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "hit_table.h"
#include "names_file.h"
#include "score_background.h"
#include "search_wire.h"

// The records' raw scores (from the daemon's, see setHitScores) against the
// names' lengths: lengths[e] is entry e's; the daemon scores the query as
// the -sw2 method does.
ScoreBackground answerBackground(int kernelParam, const std::vector<qel::_query_result>& hits,
                                 const std::vector<uint32_t>& lengths, uint32_t queryLength);

// A value, or nothing when it is not a number.
std::optional<double> knownValue(double value);

// Each row with a names entry gets its profile E-value from the background:
// evalue, profileEvalue and, when known, evalueSource.
void setProfileEvalues(const ScoreBackground& background, const std::vector<const NamesEntry*>& entries,
                       std::vector<HitRow>* rows);
