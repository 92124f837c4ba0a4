#include "candidate_choice.h"

#include <algorithm>
#include <cmath>

namespace {

// Entries sorted before the choice starts (the rest only when it reaches them).
constexpr size_t kFirstSorted = 32768;

// Scores the median and spread are taken from: evenly spaced, at most this many.
constexpr size_t kSampled = 32768;

// The score above which an entry stands out: median + significance x spread.
double standOut(const std::vector<EntryScore>& scores, double significance) {
  const size_t step = (scores.size() + kSampled - 1) / kSampled;
  std::vector<double> values;
  values.reserve(scores.size() / step + 1);
  for (size_t k = 0; k < scores.size(); k += step) values.push_back(scores[k].score);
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
  const auto better = [](const EntryScore& a, const EntryScore& b) {
    return a.score != b.score ? a.score > b.score : a.entry < b.entry;
  };
  // Only the best part is ever taken: the floor's entries, those standing
  // out, within the ceiling. Sort that part first, and the next part, twice
  // as large, only when the choice reaches its end.
  size_t sorted = 0;
  const auto sortNext = [&](size_t count) {
    const size_t next = std::min(scores.size(), sorted + count);
    if (next < scores.size()) std::nth_element(scores.begin() + sorted, scores.begin() + next, scores.end(), better);
    std::sort(scores.begin() + sorted, scores.begin() + next, better);
    sorted = next;
  };
  sortNext(std::max<size_t>(kFirstSorted, 4 * size_t(policy.floorEntries)));
  const uint64_t floorCount = std::max<uint64_t>(policy.floorEntries, resultCount);
  uint64_t cells = 0;
  for (size_t k = 0; k < scores.size(); ++k) {
    if (k == sorted) sortNext(sorted);
    const EntryScore& s = scores[k];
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

std::vector<uint32_t> gappedCandidates(const CodedDatabase& coded, const uint32_t* lengths,
                                       const float* normalisedProfile, uint32_t length, uint32_t resultCount,
                                       int kernelParam, const CandidatePolicy& policy, WorkerPool* pool) {
  const std::vector<int16_t> raw = gappedScores(coded, codeQuery(normalisedProfile, length), pool);
  std::vector<EntryScore> scores(raw.size());
  for (uint32_t t = 0; t < raw.size(); ++t) {
    double score = double(raw[t]) / kScanScale;
    if (kernelParam == 1)
      score = length < 2 || lengths[t] < 2 ? 0.0 : score / std::sqrt(double(length - 1) * double(lengths[t] - 1));
    scores[t] = {t, float(score)};
  }
  return chooseCandidates(std::move(scores), lengths, coded.entryCount, length, resultCount, policy);
}
