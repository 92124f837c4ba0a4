// Per-entry samples of all-pairs scores, for the background fits of tables
// that score every pair without holding the matrix (qelTable, qelAvATop,
// qelAvAMPI): of each entry's partners an even share is kept, at most about
// perEntry of them (8 bytes each).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "score_background.h"

struct SampledScore {
  float score;
  float logLength;  // ln of the partner's length
};

struct BackgroundSamples {
  uint64_t entries = 0;
  uint64_t step = 1;  // partner j of entry i is kept when (i + j) % step == 0
  std::vector<std::vector<SampledScore>> samples;
  std::mutex lock;
};

constexpr uint32_t kDefaultSamplePerEntry = 1000;

void startBackgroundSamples(BackgroundSamples* s, uint64_t entries, uint32_t perEntry = kDefaultSamplePerEntry);

inline bool keepsPair(const BackgroundSamples& s, uint64_t entry, uint64_t partner) {
  return (entry + partner) % s.step == 0;
}

// Pair (i, j) offered to both entries (not locked); a score that is not a
// finite number is not sampled.
void offerSamplePair(BackgroundSamples* s, uint32_t i, uint32_t j, float score, uint32_t lengthI, uint32_t lengthJ);

// Row i's scores of the pairs (i, i + 1 + t), t < count, under the lock.
void offerSampleRow(BackgroundSamples* s, uint32_t i, const float* scores, uint32_t count, const uint32_t* lengths);

// The background of entry among all entries - 1 searched partners, from its
// sample (in score order, so the fit does not depend on the order of offers).
ScoreBackground fitSampledBackground(std::vector<SampledScore> sample, uint64_t searched, uint32_t entryLength,
                                     const BackgroundOptions& options);

// Fits entry's background from its sample (searched: every other entry) and
// releases the sample.
ScoreBackground takeEntryBackground(BackgroundSamples* s, uint32_t entry, uint32_t entryLength,
                                    const BackgroundOptions& options);

// The fallback key of an all-pairs method: "-sw" or "-nw" and the profile
// dimension (1 or 2).
std::string allPairsMethodKey(bool local, unsigned dim);
