// The TM-score dynamic programming for one instruction set (tm_kernels.h),
// a row of W cells at a time. The recurrence of a row is
//   w(j) = max(V(i-1, j-1) + s(i, j), best above in column j + gapOpen)
//   V(i, j) = max(w(j), max(0, w(1 .. j-1)) + gapOpen)
// All values are at least 0 (so a prefix maximum may shift zeros in) and
// never NaN (a NaN score counts as 0): maxima in any order give the bits of
// the plain loop.
#pragma once

#include <cstdint>
#include <cstring>

#include "tm_kernels.h"

namespace tm_body {

// Scores of row i against columns [c, c + W).
template <class T>
inline typename T::F score(const TmMatrix& m, typename T::F ax, typename T::F ay, typename T::F az,
                           typename T::F inv, typename T::F one, typename T::F la, typename T::F bonus,
                           uint32_t c) {
  using F = typename T::F;
  const F dx = T::sub(ax, T::loadu(m.bx + c)), dy = T::sub(ay, T::loadu(m.by + c)), dz = T::sub(az, T::loadu(m.bz + c));
  const F dd = T::add(T::add(T::mul(dx, dx), T::mul(dy, dy)), T::mul(dz, dz));
  F s = T::div(one, T::add(one, T::mul(dd, inv)));
  s = T::keepNonNegative(s);
  if (m.bonus != 0.0f) s = T::add(s, T::andMask(T::eq(la, T::loadu(m.labelB + c)), bonus));
  return s;
}

template <class T, bool kMoves>
inline float run(const TmMatrix& m, float* work, uint8_t* moves, float* endColumn, float* lastRow) {
  using F = typename T::F;
  constexpr uint32_t W = T::W;
  const uint32_t lb = m.lb, lbp = tmPadded(lb), stride = lbp + 2 * kTmPad;
  float* vPrev = work;
  float* vCur = work + stride;
  float* pCol = work + 2 * stride;  // pCol[j]: best V above in column j
  for (uint32_t k = 0; k < 3 * stride; ++k) work[k] = 0.0f;
  const F gap = T::set1(m.gapOpen), one = T::set1(1.0f), inv = T::set1(m.inv), bonus = T::set1(m.bonus);
  float best = 0.0f;
  for (uint32_t i = 0; i < m.la; ++i) {
    const F ax = T::set1(m.ax[i]), ay = T::set1(m.ay[i]), az = T::set1(m.az[i]);
    const F la = T::set1(m.bonus != 0.0f ? m.labelA[i] : 0.0f);
    F carry = T::zero();  // max(0, w of the columns before the block)
    uint8_t* mv = kMoves ? moves + static_cast<size_t>(i) * lbp : nullptr;
    for (uint32_t c = 0; c < lbp; c += W) {
      const F s = score<T>(m, ax, ay, az, inv, one, la, bonus, c);
      const F d = T::add(T::loadu(vPrev + c), s);
      const F above = T::loadu(pCol + 1 + c);
      const F p = T::add(above, gap);
      const auto fromB = T::gt(p, d);
      const F w = T::select(fromB, p, d);
      const F local = T::prefixMax(w);
      const F before = T::max(T::shiftUp1(local), carry);
      carry = T::max(T::broadcastLast(local), carry);
      const F q = T::add(before, gap);
      const auto fromA = T::gt(q, w);
      const F v = T::select(fromA, q, w);
      if (kMoves) {
        const auto rowBest = T::ge(v, before), colBest = T::ge(v, above);
        T::storeMoves(mv + c, fromB, fromA, rowBest, colBest);
      }
      T::storeu(pCol + 1 + c, T::select(T::gt(v, above), v, above));
      T::storeu(vCur + 1 + c, v);
    }
    if (kMoves) {
      endColumn[i] = vCur[lb];
    } else if (vCur[lb] > best) {
      best = vCur[lb];
    }
    float* t = vPrev;
    vPrev = vCur;
    vCur = t;
  }
  // vPrev holds the last row.
  if (kMoves) {
    std::memcpy(lastRow, vPrev + 1, lb * sizeof(float));
  } else if (m.la > 0) {
    for (uint32_t j = 1; j <= lb; ++j)
      if (vPrev[j] > best) best = vPrev[j];
  }
  return best;
}

template <class T>
void align(const TmMatrix& m, float* work, uint8_t* moves, float* endColumn, float* lastRow) {
  run<T, true>(m, work, moves, endColumn, lastRow);
}

template <class T>
float look(const TmMatrix& m, float* work) {
  return run<T, false>(m, work, nullptr, nullptr, nullptr);
}

}  // namespace tm_body
