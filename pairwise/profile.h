// Per-residue profile: for each Gaussian width, the distance of a residue's
// C-alpha from the weighted centroid of the chain's C-alphas at a sequence
// separation of more than one.
#pragma once

#include <cstdint>

#include "chain.h"

// Gaussian weight of a pair at distance d for width sigma (the fastExp
// approximation, kept in double).
double profileWeight(float d, float sigma);

// Writes n x dim floats, residue-major, into values: several residues per
// vector instruction where the CPU allows (see docs/simd.md), on several
// threads for long chains; always the bits computeProfilePlain gives.
void computeProfile(const _point* points, uint32_t n, uint32_t dim, const float* widths, float* values);

// The plain reference, one residue at a time.
void computeProfilePlain(const _point* points, uint32_t n, uint32_t dim, const float* widths, float* values);
