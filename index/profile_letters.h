// The letters of the prefilter: each residue of a normalised two-value
// profile (from the second residue on) becomes one of kLetterCount letters,
// the nearest of fixed centres in a space where distances follow the
// aligners' position distance; letter pairs score by how often aligned
// residues of related structures carry them (index/fit_letters.cpp made
// the tables from SCOP40 folds held apart from every benchmark query).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kLetterCount = 16;
// Residue 0 has no predecessor, so no letter.
inline constexpr uint8_t kNoLetter = 0xFF;
// Features of residue i: 3(a0_i - a0_{i-1}), a0_i, a0_{i-1}, then the same
// for the second width (a1); the position distance of two residues is the
// L1 distance of these vectors.
inline constexpr uint32_t kLetterFeatures = 6;

extern const float kLetterCentres[kLetterCount][kLetterFeatures];
// Score of two letters, in half bits (log-odds of aligned pairs against
// chance), symmetric.
extern const int8_t kLetterScores[kLetterCount][kLetterCount];

// The features of residue i >= 1 of a profile of two values per residue.
inline void residueFeatures(const float* values, uint32_t i, float* features) {
  const float* here = values + 2 * static_cast<size_t>(i);
  const float* before = here - 2;
  features[0] = 3.0f * (here[0] - before[0]);
  features[1] = here[0];
  features[2] = before[0];
  features[3] = 3.0f * (here[1] - before[1]);
  features[4] = here[1];
  features[5] = before[1];
}

// Nearest centre (squared Euclidean distance, the lower letter on ties).
uint8_t nearestLetter(const float* features);

// letters[0] = kNoLetter, letters[i] the letter of residue i.
void profileLetters(const float* values, uint32_t length, uint8_t* letters);

// A checksum of the two tables: an index records the one it was built with.
uint32_t letterTablesId();

