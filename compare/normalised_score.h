// The length-normalised score of a pair: what the search kernel gives with
// kernelParam 1 for the local method. Global scores are normalised already.
#pragma once

#include <cmath>
#include <cstdint>

// raw / sqrt((float)(la - 1) * (float)(lb - 1)), each step in single
// precision; 0 when a chain has fewer than two residues.
inline float normalisedLocalScore(float raw, uint32_t la, uint32_t lb) {
  if (la < 2 || lb < 2) return 0.0f;
  const float product = static_cast<float>(la - 1) * static_cast<float>(lb - 1);
  return raw / std::sqrt(product);
}

// The normalised score of either method: local as above, global unchanged.
inline float normalisedScore(bool local, float raw, uint32_t la, uint32_t lb) {
  return local ? normalisedLocalScore(raw, la, lb) : raw;
}
