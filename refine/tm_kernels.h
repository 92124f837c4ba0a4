// Dynamic programming on the TM-score scale, several cells per vector: the
// realignment's fill and recurrence, and the score-only look that ranks
// candidate superpositions. Cell (i, j) scores 1 / (1 + d_ij^2 / d0^2)
// (tmScoreTerm, plus a bonus where two labels agree), opening a gap costs
// gapOpen, extending it nothing, end gaps are free. Every set gives the bits
// of the plain code beside it.
#pragma once

#include <cstdint>
#include <cstring>

// The seed of the reciprocal: this constant minus the bits of u.
constexpr int32_t kTmReciprocalMagic = 0x7EF311C3;

// 1 / (1 + dd * inv) without a division (two Newton steps from a seed made
// of u's bits; relative error below 3e-4), 0 for NaN: integer and IEEE
// single operations only, so every instruction set gives these bits.
inline float tmScoreTerm(float dd, float inv) {
  const float u = 1.0f + dd * inv;
  int32_t bits;
  std::memcpy(&bits, &u, 4);
  bits = static_cast<int32_t>(static_cast<uint32_t>(kTmReciprocalMagic) - static_cast<uint32_t>(bits));
  float y;
  std::memcpy(&y, &bits, 4);
  y = y * (2.0f - u * y);
  y = y * (2.0f - u * y);
  return y >= 0.0f ? y : 0.0f;
}

// Padding of b's arrays (in floats) and of a row of moves (in bytes).
constexpr uint32_t kTmPad = 16;

inline uint32_t tmPadded(uint32_t n) { return (n + kTmPad - 1) / kTmPad * kTmPad; }

// Rows are the residues of a, columns those of b (already under the
// superposition). b's arrays are readable up to tmPadded(lb) floats.
struct TmMatrix {
  const float* ax;
  const float* ay;
  const float* az;
  uint32_t la;
  const float* bx;
  const float* by;
  const float* bz;
  uint32_t lb;
  float inv;      // 1 / d0^2
  float gapOpen;  // below 0
  // With bonus != 0: bonus is added where labelA[i] == labelB[j] (labelB
  // readable up to tmPadded(lb)).
  const float* labelA;
  const float* labelB;
  float bonus;
};

// Floats of work a kernel needs for lb columns.
inline uint32_t tmWorkFloats(uint32_t lb) { return 4 * (tmPadded(lb) + 2 * kTmPad); }

// Move bits of a cell.
constexpr uint8_t kTmFromGapB = 1;  // from above (a's residue unpaired)
constexpr uint8_t kTmFromGapA = 2;  // from the left (b's residue unpaired)
constexpr uint8_t kTmRowBest = 4;   // its value is the best so far in its row
constexpr uint8_t kTmColumnBest = 8;  // ... in its column

// V(i, j) is the best value of the prefixes a[0, i), b[0, j). The align
// kernel writes cell (i, j)'s moves at moves[i * tmPadded(lb) + j],
// endColumn[i] = V(i + 1, lb) and lastRow[j] = V(la, j + 1).
using TmAlignKernel = void (*)(const TmMatrix& m, float* work, uint8_t* moves, float* endColumn, float* lastRow);
// The best value of any cell in the last row or column.
using TmLookKernel = float (*)(const TmMatrix& m, float* work);

// The look for kTmBatch superpositions of b at once, one per lane: a
// TmMatrix whose b arrays hold b's points under superposition l at
// b[j * kTmBatch + l] (no labels, no bonus). best[l] is the look of
// superposition l, the bits tmLookPlain gives it.
constexpr uint32_t kTmBatch = 16;
inline uint32_t tmBatchWorkFloats(uint32_t lb) { return 3 * (lb + 1) * kTmBatch; }
using TmLookBatchKernel = void (*)(const TmMatrix& m, float* work, float* best);

struct TmKernelSet {
  const char* name;
  TmAlignKernel align;
  TmLookKernel look;
  TmLookBatchKernel lookBatch;
};

// A row's end: its last cell is row i's endColumn entry (with moves) or
// competes for the best look. Shared by every set and the plain code.
inline void tmRowEnd(bool moves, const float* row, uint32_t lb, uint32_t i, float* endColumn, float& best) {
  if (moves) {
    endColumn[i] = row[lb - 1];
  } else if (row[lb - 1] > best) {
    best = row[lb - 1];
  }
}

// The last row: copied out (with moves), or its cells compete for the best look.
inline float tmLastRow(bool moves, const float* row, uint32_t lb, float* lastRow, float best) {
  if (moves) {
    std::memcpy(lastRow, row, lb * sizeof(float));
  } else {
    for (uint32_t j = 0; j < lb; ++j)
      if (row[j] > best) best = row[j];
  }
  return best;
}

// The plain code: the reference of the sets.
void tmAlignPlain(const TmMatrix& m, float* work, uint8_t* moves, float* endColumn, float* lastRow);
float tmLookPlain(const TmMatrix& m, float* work);
void tmLookBatchPlain(const TmMatrix& m, float* work, float* best);

TmKernelSet sse2TmKernels();
TmKernelSet avx2TmKernels();
TmKernelSet avx512TmKernels();
