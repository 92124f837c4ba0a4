// Profiles and databases for the fast-path tests, and the plain reference
// output they are compared with.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pair_scores.h"
#include "simd_dispatch.h"

// Profile of a random-walk C-alpha chain (3.8 A steps), widths of -nw1/-nw2.
std::vector<float> randomWalkProfile(std::mt19937& rng, uint32_t length, uint32_t dim);

// Profile of an example PDB file (by file name in the examples folder).
std::vector<float> examplePdbProfile(const std::string& name, uint32_t dim);

// A database held in memory the way the qelAvA reader lays it out.
struct TestDb {
  uint32_t dim = 1;
  std::vector<float> values;
  std::vector<uint32_t> lengths;
  std::vector<uint32_t> offsets;
  ProfileSet view() const;
};

// Entries back to back; normalised per entry with divideByAvg when local.
TestDb makeDb(uint32_t dim, const std::vector<std::vector<float>>& profiles, bool local);

// The plain driver's text: nw/sw of every pair i < j (slice A = entry j,
// slice B = entry i), default stream formatting, a tab after each score.
std::string referenceOutput(const TestDb& db, PairMethod method);

// Row text as the plain driver prints it: each score with the default stream
// formatting, a tab after each, then a newline.
void streamRowText(const float* scores, uint32_t count, std::string& text);

// Random-walk profiles with the given lengths.
std::vector<std::vector<float>> randomWalkProfiles(std::mt19937& rng, const std::vector<uint32_t>& lengths,
                                                   uint32_t dim);

// Bit pattern of a float, to compare results exactly (signed zeros included).
uint32_t bitsOf(float v);

// Names for parameterised tests over the instruction sets.
std::string simdLevelName(SimdLevel level);
