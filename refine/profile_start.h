// The profile alignment of two chains as a starting alignment.
#pragma once

#include <cstdint>
#include <vector>

#include "aligned_pairs.h"
#include "methods.h"

// Profiles of one chain as the method scores them: computeProfile with its
// widths, each column divided by its mean for the local method.
std::vector<float> methodProfile(const ProfileMethod& method, const _point* points, uint32_t n);

// The pairs of the aligner's path of the two profiles: globalPath or
// localPath with the method's parameters.
Alignment profileAlignment(const ProfileMethod& method, const float* valuesA, uint32_t la, const float* valuesB,
                           uint32_t lb);
