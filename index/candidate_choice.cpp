#include "candidate_choice.h"

#include <algorithm>
#include <cmath>

namespace {

// The score above which an entry stands out: median + significance x spread.
double standOut(const std::vector<EntryScore>& scores, double significance) {
  std::vector<double> values(scores.size());
  for (size_t k = 0; k < scores.size(); ++k) values[k] = scores[k].score;
  const size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + middle, values.end());
  const double median = values[middle];
  for (double& v : values) v = std::fabs(v - median);
  std::nth_element(values.begin(), values.begin() + middle, values.end());
  const double spread = std::max(0.1, 1.4826 * values[middle]);
  return median + significance * spread;
}

}  // namespace

std::vector<uint32_t> chooseCandidates(std::vector<EntryScore> scores, const uint32_t* lengths, uint32_t entryCount,
                                       uint32_t queryLength, uint32_t resultCount, const CandidatePolicy& policy) {
  std::vector<uint32_t> chosen;
  const double threshold = scores.empty() ? 0.0 : standOut(scores, policy.significance);
  std::sort(scores.begin(), scores.end(), [](const EntryScore& a, const EntryScore& b) {
    return a.score != b.score ? a.score > b.score : a.entry < b.entry;
  });
  const uint64_t floorCount = std::max<uint64_t>(policy.floorEntries, resultCount);
  uint64_t cells = 0;
  for (const EntryScore& s : scores) {
    const uint64_t more = uint64_t(queryLength) * lengths[s.entry];
    const bool inFloor = chosen.size() < floorCount || cells + more <= policy.floorCells;
    if (!inFloor && (s.score < threshold || cells + more > policy.ceilingCells)) break;
    chosen.push_back(s.entry);
    cells += more;
  }
  if (chosen.size() < scores.size() || (chosen.size() >= floorCount && cells >= policy.floorCells)) return chosen;
  // The floor is not full: the entries without a score, in database order.
  std::vector<bool> taken(entryCount, false);
  for (uint32_t e : chosen) taken[e] = true;
  for (uint32_t e = 0; e < entryCount; ++e) {
    if (taken[e]) continue;
    if (chosen.size() >= floorCount && cells >= policy.floorCells) break;
    chosen.push_back(e);
    cells += uint64_t(queryLength) * lengths[e];
  }
  return chosen;
}

std::vector<uint32_t> prefilterCandidates(const WordIndex& index, const EntryProfiles& profiles,
                                          const float* normalisedProfile, uint32_t length,
                                          uint32_t resultCount, const PrefilteredSearchSettings& settings,
                                          WorkerPool* pool) {
  return chooseCandidates(prefilterScores(index, profiles, normalisedProfile, length, settings.prefilter, pool),
                          index.lengths.data(), uint32_t(index.lengths.size()), length, resultCount,
                          settings.candidates);
}
