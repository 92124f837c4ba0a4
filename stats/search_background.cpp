/*
 * Sizes a request for best scores and spreads the answer over all entries for the fit.
 */
#include "search_background.h"

#include <algorithm>
#include <cmath>

uint32_t fitRecordCount(uint32_t shown, uint64_t entries, uint32_t maxRecords, const BackgroundOptions& options) {
  const uint64_t wanted = std::min<uint64_t>(fittedRecords(entries, options), maxRecords);
  // shown outranks the cap: 500 shown with maxRecords 100 still gives 500.
  return static_cast<uint32_t>(std::max<uint64_t>(shown, wanted));
}

ScoreBackground fitSearchBackground(const std::vector<uint32_t>& indices, const std::vector<float>& scores,
                                    const std::vector<uint32_t>& lengths, uint32_t queryLength,
                                    const BackgroundOptions& options) {
  // Entries the answer lacks stay NaN, which the fit ranks below every returned score.
  std::vector<float> all(lengths.size(), std::nanf(""));
  for (size_t k = 0; k < indices.size() && k < scores.size(); ++k)
    if (indices[k] < all.size()) all[indices[k]] = scores[k];
  return fitScoreBackground(all, lengths, queryLength, options);
}
