// The C-alpha positions a chain may hold: finite numbers of at most a
// million angstrom, so that distances, profiles and superpositions stay
// finite in single precision.
#pragma once

#include <cstddef>
#include <string>

#include "chain.h"

constexpr float kMaxCoordinate = 1.0e6f;

// "" when every position is usable; otherwise one line naming the first
// residue (0-based, chain order) that is not, with its coordinates.
std::string coordinateRefusal(const _point* points, size_t n);
