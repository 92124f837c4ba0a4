/*
 * Turns residues into letters by trying each centre in turn, and sums up the two tables in one
 * checksum.
 */
#include "profile_letters.h"

#include <zlib.h>

uint8_t nearestLetter(const float* features) {
  uint8_t best = 0;
  float bestDistance = 0.0f;
  for (uint32_t letter = 0; letter < kLetterCount; ++letter) {
    float distance = 0.0f;
    for (uint32_t f = 0; f < kLetterFeatures; ++f) {
      const float d = features[f] - kLetterCentres[letter][f];
      distance = distance + d * d;
    }
    // Not-a-number features give letter 0: every comparison is false.
    if (letter == 0 || distance < bestDistance) {
      best = static_cast<uint8_t>(letter);
      bestDistance = distance;
    }
  }
  return best;
}

void profileLetters(const float* values, uint32_t length, uint8_t* letters) {
  if (length == 0) return;
  // The features need the residue before, so the loop starts at 1; the return above keeps this
  // write off an empty array.
  letters[0] = kNoLetter;
  float features[kLetterFeatures];
  for (uint32_t i = 1; i < length; ++i) {
    residueFeatures(values, i, features);
    letters[i] = nearestLetter(features);
  }
}

uint32_t letterTablesId() {
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(kLetterCentres), sizeof kLetterCentres);
  // Continues from the first crc, so the id covers both tables, in this order.
  crc = crc32(crc, reinterpret_cast<const Bytef*>(kLetterScores), sizeof kLetterScores);
  return static_cast<uint32_t>(crc);
}
