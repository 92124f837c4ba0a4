/*
 * Computes the numbers a search reply reports: length-normalised scores, their histogram, and
 * floats written as short decimals.
 */
#include "search_scores.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

float normalisedScore(float raw, uint32_t queryLength, uint32_t entryLength) {
  // Also keeps length - 1 from wrapping for a length of 0.
  if (queryLength < 2 || entryLength < 2) return 0.0f;
  const float product = static_cast<float>(queryLength - 1) * static_cast<float>(entryLength - 1);
  return raw / std::sqrt(product);
}

ScoreHistogram scoreHistogram(const std::vector<float>& values, unsigned bins) {
  ScoreHistogram h;
  bool any = false;
  for (float v : values) {
    if (!std::isfinite(v)) continue;
    h.min = any ? std::min(h.min, v) : v;
    h.max = any ? std::max(h.max, v) : v;
    any = true;
  }
  if (!any || bins == 0) return h;
  h.counts.assign(bins, 0);
  // Subtracting as doubles keeps a wide range from overflowing float.
  const double width = (static_cast<double>(h.max) - h.min) / bins;
  for (float v : values) {
    if (!std::isfinite(v)) continue;
    size_t bin = width > 0 ? static_cast<size_t>((static_cast<double>(v) - h.min) / width) : 0;
    // The maximum falls one past the last bin and is held in it.
    h.counts[std::min<size_t>(bin, bins - 1)]++;
  }
  return h;
}

double shortestDecimal(float value) {
  if (!std::isfinite(value)) return value;
  char text[32];
  // Nine significant digits identify any finite float, so the loop normally returns; 0.1f already
  // does at one digit.
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
    const double back = std::strtod(text, nullptr);
    if (static_cast<float>(back) == value) return back;
  }
  return value;
}
