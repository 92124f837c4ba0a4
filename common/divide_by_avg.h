// Normalisation of one chain slice of a residue-major profile array.
#pragma once

#include <cstdint>

// Divides every column k (0 <= k < dim) of the count residues starting at
// float offset index by that column's mean. A column whose mean is 0 is left
// unchanged (it has no defined normalisation). Index arithmetic is 32-bit.
void divideByAvg(uint32_t dim, float* values, uint32_t index, uint32_t count);
