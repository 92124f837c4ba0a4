// Score-only aligners that keep one matrix row: the reference that every
// faster path must equal bit for bit.
#pragma once

#include <cstdint>

// Slice A = valuesA[offsetA ...], lengthA residues; slice B likewise.
// nw: normalised global score; 0 when either slice has fewer than two
// residues. Writes the static union of fastExp (not reentrant).
float nw(uint32_t dim, const float* valuesA, const float* valuesB, uint32_t offsetA, uint32_t lengthA,
         uint32_t offsetB, int32_t lengthB, float nu);

// sw: best local cell value (0 when no cell is positive). Reentrant.
float sw(uint32_t dim, const float* valuesA, const float* valuesB, uint32_t offsetA, uint32_t lengthA,
         uint32_t offsetB, int32_t lengthB, float nu, float gap);

// The same with a caller-provided working row of at least lengthB floats,
// so a driver can reuse one buffer across pairs.
float nwRow(uint32_t dim, const float* valuesA, const float* valuesB, uint32_t offsetA, uint32_t lengthA,
            uint32_t offsetB, int32_t lengthB, float nu, float* row);
float swRow(uint32_t dim, const float* valuesA, const float* valuesB, uint32_t offsetA, uint32_t lengthA,
            uint32_t offsetB, int32_t lengthB, float nu, float gap, float* row);

// Returns x unless x < y (ties and NaN keep the first operand).
inline float maxKeepFirst(float x, float y) { return x < y ? y : x; }
