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

// The normalised profile of wanderingChain(n, seed) with every coordinate
// moved by a normal shift of 0.5 A (drawn from shiftSeed).
std::vector<float> movedMemberProfile(uint32_t n, uint32_t seed, uint32_t shiftSeed);
