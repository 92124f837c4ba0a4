// Small databases for the prefilter tests: profiles of wandering chains,
// normalised as database members are.
#pragma once

#include <cstdint>
#include <vector>

#include "word_index.h"

struct FixtureDb {
  std::vector<std::vector<float>> members;  // normalised profiles
  std::vector<uint32_t> records;            // start, length of each member
  std::vector<float> values;                // the members back to back
  IndexBuilder builder;
};

// count members of the given lengths (cycled), chains fixed by seed.
FixtureDb fixtureDb(uint32_t count, const std::vector<uint32_t>& lengths, uint32_t seed);
