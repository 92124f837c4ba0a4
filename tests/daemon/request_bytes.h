// Wire image of a search request, for tests that play the client.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

inline std::string requestBytes(uint32_t resultCount, uint32_t queryLength, int32_t kernelParam,
                                const std::vector<float>& coordinates) {
  std::string bytes(12 + coordinates.size() * sizeof(float), '\0');
  std::memcpy(&bytes[0], &resultCount, 4);
  std::memcpy(&bytes[4], &queryLength, 4);
  std::memcpy(&bytes[8], &kernelParam, 4);
  if (!coordinates.empty()) std::memcpy(&bytes[12], coordinates.data(), coordinates.size() * sizeof(float));
  return bytes;
}

// A made-up chain of n residues on a loose helix, 3.8 A between neighbours.
inline std::vector<float> helixCoordinates(uint32_t n, float phase = 0.0f) {
  std::vector<float> xyz;
  for (uint32_t i = 0; i < n; ++i) {
    const float t = 1.7f * static_cast<float>(i) + phase;
    xyz.push_back(2.3f * __builtin_cosf(t));
    xyz.push_back(2.3f * __builtin_sinf(t));
    xyz.push_back(1.5f * static_cast<float>(i));
  }
  return xyz;
}
