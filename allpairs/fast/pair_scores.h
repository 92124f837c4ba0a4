// Scores of one entry against many, several pairs at a time in SIMD lanes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lane_kernels.h"

// A profile database in memory: per entry its residue count and the offset
// (in floats) of its first value in one residue-major value block.
struct ProfileSet {
  uint32_t dim;  // 1 or 2
  const float* values;
  const uint32_t* lengths;
  const uint32_t* offsets;
  uint32_t count;
};

enum class PairMethod { Global, Local };

// One thread's kernel scratch, reused across calls.
struct LaneScratch {
  std::vector<float> storage;
  size_t lengthB = 0;  // longest slice B it serves
  float* row = nullptr;  // 64-byte aligned views into storage
  float* gapRow = nullptr;
  float* colDiff = nullptr;
};

// For every t < count: scores[t] is what nw (Global) or sw (Local) returns for
// (dim, values, values, offsets[a], lengths[a], offsets[b], lengths[b]) with
// a = aEntries[t] and the method's nu and gap for dim. Pairs in which either
// slice has fewer than two residues score 0. Lanes work best when aEntries is
// ordered by length.
void scoreAgainst(const KernelSet& kernels, const ProfileSet& set, PairMethod method, uint32_t b,
                  const uint32_t* aEntries, uint32_t count, float* scores, LaneScratch& scratch);

// The same for profiles anywhere in memory: slice B is b (lengthB residues),
// slice A of pair t is a[t] (lengthA[t] residues), each residue-major with
// dim floats per residue. Same bits as scoreAgainst on the same values.
void scoreSlices(const KernelSet& kernels, uint32_t dim, PairMethod method, const float* b, uint32_t lengthB,
                 const float* const* a, const uint32_t* lengthA, uint32_t count, float* scores,
                 LaneScratch& scratch);
