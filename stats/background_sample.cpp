/*
 * Collects a bounded sample of scores for each entry while pairs are scored, then fits a
 * background from it. startBackgroundSamples sets the step first, the offers fill both entries'
 * samples, and takeEntryBackground uses one up once its offers are done.
 */
#include "background_sample.h"

#include <algorithm>
#include <cmath>

void startBackgroundSamples(BackgroundSamples* s, uint64_t entries, uint32_t perEntry) {
  s->entries = entries;
  const uint64_t partners = entries > 0 ? entries - 1 : 0;
  // Rounded up so that the share stays near perEntry: 2,501 entries have 2,500 partners, and with
  // perEntry 1,000 the step is 3, keeping about 833 of them.
  s->step = std::max<uint64_t>(1, (partners + perEntry - 1) / std::max<uint32_t>(1, perEntry));
  s->samples.assign(entries, {});
}

void offerSamplePair(BackgroundSamples* s, uint32_t i, uint32_t j, float score, uint32_t lengthI, uint32_t lengthJ) {
  if (!keepsPair(*s, i, j) || !std::isfinite(score)) return;
  // Each entry stores its partner's length, hence the crossed lengths; a length of 0 counts as 1,
  // giving a log of 0.
  s->samples[i].push_back({score, static_cast<float>(std::log(std::max<uint32_t>(1, lengthJ)))});
  s->samples[j].push_back({score, static_cast<float>(std::log(std::max<uint32_t>(1, lengthI)))});
}

void offerSampleRow(BackgroundSamples* s, uint32_t i, const float* scores, uint32_t count, const uint32_t* lengths) {
  std::lock_guard<std::mutex> held(s->lock);
  for (uint32_t t = 0; t < count; ++t) {
    // Rows cover the upper triangle only, so offering each row once offers each pair once.
    const uint32_t j = i + 1 + t;
    offerSamplePair(s, i, j, scores[t], lengths[i], lengths[j]);
  }
}

ScoreBackground fitSampledBackground(std::vector<SampledScore> sample, uint64_t searched, uint32_t entryLength,
                                     const BackgroundOptions& options) {
  std::sort(sample.begin(), sample.end(), [](const SampledScore& a, const SampledScore& b) {
    return a.score < b.score || (a.score == b.score && a.logLength < b.logLength);
  });
  std::vector<float> scores(sample.size());
  std::vector<double> logLengths(sample.size());
  for (size_t k = 0; k < sample.size(); ++k) {
    scores[k] = sample[k].score;
    logLengths[k] = sample[k].logLength;
  }
  return fitScoreBackgroundSample(scores, logLengths, searched, entryLength, options);
}

ScoreBackground takeEntryBackground(BackgroundSamples* s, uint32_t entry, uint32_t entryLength,
                                    const BackgroundOptions& options) {
  std::vector<SampledScore> sample;
  // The swap empties the entry's slot, so a second call for it would fit an empty sample.
  sample.swap(s->samples[entry]);
  return fitSampledBackground(std::move(sample), s->entries > 0 ? s->entries - 1 : 0, entryLength, options);
}

std::string allPairsMethodKey(bool local, unsigned dim) {
  return std::string(local ? "-sw" : "-nw") + (dim == 1 ? "1" : "2");
}
