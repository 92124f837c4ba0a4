#include "search_background.h"

#include <algorithm>
#include <cmath>

uint32_t fitRecordCount(uint32_t shown, uint64_t entries, uint32_t maxRecords, double fitShare) {
  // One more than the band, so its lower cut is a score returned.
  const uint64_t band = static_cast<uint64_t>(std::ceil(fitShare * static_cast<double>(entries))) + 1;
  const uint64_t wanted = std::min<uint64_t>({entries, band, maxRecords});
  return static_cast<uint32_t>(std::max<uint64_t>(shown, wanted));
}

ScoreBackground fitSearchBackground(const std::vector<uint32_t>& indices, const std::vector<float>& scores,
                                    const std::vector<uint32_t>& lengths, uint32_t queryLength,
                                    const BackgroundOptions& options) {
  std::vector<float> all(lengths.size(), std::nanf(""));
  for (size_t k = 0; k < indices.size() && k < scores.size(); ++k)
    if (indices[k] < all.size()) all[indices[k]] = scores[k];
  return fitScoreBackground(all, lengths, queryLength, options);
}
