// The background of one database search whose answer holds the best
// `returned` of its entries' scores (a daemon's top-N answer): the entries
// not returned are known to score below the last one returned.
#pragma once

#include <cstdint>
#include <vector>

#include "score_background.h"

// Records to ask a daemon for so that the fit has the scores it needs
// (fittedRecords), at most maxRecords and never fewer than shown.
uint32_t fitRecordCount(uint32_t shown, uint64_t entries, uint32_t maxRecords,
                        const BackgroundOptions& options = BackgroundOptions());

// indices[k] scored scores[k] (raw profile scores); lengths[e] is entry e's
// length for every entry of the database. Indices outside it are ignored.
ScoreBackground fitSearchBackground(const std::vector<uint32_t>& indices, const std::vector<float>& scores,
                                    const std::vector<uint32_t>& lengths, uint32_t queryLength,
                                    const BackgroundOptions& options);
