// Residue codes of the gapped prefilter score: each residue i >= 1 of a
// normalised two-value profile gets, per width, the nearest of
// kCodesPerWidth centres in that width's three features (3(a_i - a_{i-1}),
// a_i, a_{i-1}); the code is the pair, first width in the low four bits.
// The position distance of two residues is the sum of the two widths' L1
// distances, so a target residue's code stands for its residue in the
// aligners' cell value with one table lookup per width
// (index/fit_codes.cpp made the centres from SCOP40 folds held apart from
// every benchmark query).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kCodesPerWidth = 16;
inline constexpr uint32_t kCodeFeatures = 3;

extern const float kCodeCentres[2][kCodesPerWidth][kCodeFeatures];

// The code of residue i >= 1 of a profile of two values per residue.
uint8_t residueCode(const float* values, uint32_t i);

// codes[0] = 0 (residue 0 has none), codes[i] the code of residue i.
void profileCodes(const float* values, uint32_t length, uint8_t* codes);

// A checksum of the centres.
uint32_t codeTablesId();
