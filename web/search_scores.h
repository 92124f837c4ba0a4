// Scores of a search as qelWeb reports them.
#pragma once

#include <cstdint>
#include <vector>

// The raw local score divided by sqrt((float)(La - 1) * (float)(Lb - 1)),
// each step in single precision; 0 when a length is below 2. The search
// kernel computes the same with kernelParam 1.
float normalisedScore(float raw, uint32_t queryLength, uint32_t entryLength);

struct ScoreHistogram {
  float min = 0;
  float max = 0;
  std::vector<uint32_t> counts;  // equal-width bins from min to max
};

// bins equal-width bins over the finite values (all in one bin when they
// are equal; no bins when there are none).
ScoreHistogram scoreHistogram(const std::vector<float>& values, unsigned bins);

// The shortest decimal that reads back as the same float, as a double, so
// JSON shows 0.75 rather than the float's exact binary value.
double shortestDecimal(float value);
