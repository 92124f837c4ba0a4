/*
 * Packs two independent nearest-centre searches, one per width, into one byte per residue, and
 * gives the checksum of the centres they search.
 */
#include "residue_codes.h"

#include <zlib.h>

#include "profile_letters.h"

namespace {

uint32_t nearestOfWidth(const float* features, uint32_t width) {
  uint32_t best = 0;
  float bestDistance = 0.0f;
  for (uint32_t c = 0; c < kCodesPerWidth; ++c) {
    float distance = 0.0f;
    for (uint32_t f = 0; f < kCodeFeatures; ++f) {
      const float d = features[f] - kCodeCentres[width][c][f];
      distance = distance + d * d;
    }
    // Not-a-number features give code 0: every comparison is false.
    if (c == 0 || distance < bestDistance) best = c, bestDistance = distance;
  }
  return best;
}

}  // namespace

uint8_t residueCode(const float* values, uint32_t i) {
  float features[kLetterFeatures];
  residueFeatures(values, i, features);
  // The second width's features follow the first's three. Nearest centres 5 and 10 give 5 | 10 <<
  // 4 = 0xA5.
  return static_cast<uint8_t>(nearestOfWidth(features, 0) | (nearestOfWidth(features + kCodeFeatures, 1) << 4));
}

void profileCodes(const float* values, uint32_t length, uint8_t* codes) {
  if (length == 0) return;
  // Unlike kNoLetter, 0 is also the code of real residues, so the position alone tells residue 0
  // apart.
  codes[0] = 0;
  for (uint32_t i = 1; i < length; ++i) codes[i] = residueCode(values, i);
}

uint32_t codeTablesId() {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(kCodeCentres), sizeof kCodeCentres));
}
