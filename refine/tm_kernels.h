// Dynamic programming on the TM-score scale, several cells per vector: the
// realignment's fill and recurrence, and the score-only look that ranks
// candidate superpositions. Cell (i, j) scores 1 / (1 + d_ij^2 / d0^2)
// (plus a bonus where two labels agree), opening a gap costs gapOpen,
// extending it nothing, end gaps are free. Every set gives the bits of the
// plain code beside it.
#pragma once

#include <cstdint>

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

struct TmKernelSet {
  const char* name;
  TmAlignKernel align;
  TmLookKernel look;
};

// The plain code: the reference of the sets.
void tmAlignPlain(const TmMatrix& m, float* work, uint8_t* moves, float* endColumn, float* lastRow);
float tmLookPlain(const TmMatrix& m, float* work);

TmKernelSet sse2TmKernels();
TmKernelSet avx2TmKernels();
TmKernelSet avx512TmKernels();
