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

// Scores of row i against columns [c, c + W): tmScoreTerm, lane by lane.
template <class T>
inline typename T::F score(const TmMatrix& m, typename T::F ax, typename T::F ay, typename T::F az,
                           typename T::F inv, typename T::F la, typename T::F bonus, uint32_t c) {
  using F = typename T::F;
  const F one = T::set1(1.0f), two = T::set1(2.0f);
  const F dx = T::sub(ax, T::loadu(m.bx + c)), dy = T::sub(ay, T::loadu(m.by + c)), dz = T::sub(az, T::loadu(m.bz + c));
  const F dd = T::add(T::add(T::mul(dx, dx), T::mul(dy, dy)), T::mul(dz, dz));
  const F u = T::add(one, T::mul(dd, inv));
  F y = T::reciprocalSeed(u);
  y = T::mul(y, T::sub(two, T::mul(u, y)));
  y = T::mul(y, T::sub(two, T::mul(u, y)));
  F s = T::keepNonNegative(y);
  if (m.bonus != 0.0f) s = T::add(s, T::andMask(T::eq(la, T::loadu(m.labelB + c)), bonus));
  return s;
}

// Scores of one row against W lanes' column (bx[k] for the W lanes).
template <class T>
inline typename T::F scoreAt(typename T::F ax, typename T::F ay, typename T::F az, typename T::F inv, const float* bx,
                             const float* by, const float* bz) {
  using F = typename T::F;
  const F one = T::set1(1.0f), two = T::set1(2.0f);
  const F dx = T::sub(ax, T::loadu(bx)), dy = T::sub(ay, T::loadu(by)), dz = T::sub(az, T::loadu(bz));
  const F dd = T::add(T::add(T::mul(dx, dx), T::mul(dy, dy)), T::mul(dz, dz));
  const F u = T::add(one, T::mul(dd, inv));
  F y = T::reciprocalSeed(u);
  y = T::mul(y, T::sub(two, T::mul(u, y)));
  y = T::mul(y, T::sub(two, T::mul(u, y)));
  return T::keepNonNegative(y);
}

template <class T, bool kMoves>
inline float run(const TmMatrix& m, float* work, uint8_t* moves, float* endColumn, float* lastRow) {
  using F = typename T::F;
  constexpr uint32_t W = T::W;
  const uint32_t lb = m.lb, lbp = tmPadded(lb), stride = lbp + 2 * kTmPad;
  // Column c of these rows is cell column c + 1; vPrev is row i - 1.
  float* vPrev = work;
  float* vCur = work + stride;
  float* pCol = work + 2 * stride;  // best V above, per column
  for (uint32_t k = 0; k < 3 * stride; ++k) work[k] = 0.0f;
  const F gap = T::set1(m.gapOpen), inv = T::set1(m.inv), bonus = T::set1(m.bonus);
  float best = 0.0f;
  for (uint32_t i = 0; i < m.la; ++i) {
    const F ax = T::set1(m.ax[i]), ay = T::set1(m.ay[i]), az = T::set1(m.az[i]);
    const F la = T::set1(m.bonus != 0.0f ? m.labelA[i] : 0.0f);
    F carry = T::zero();     // max(0, w of the columns before the block)
    F prevRow = T::zero();   // the block of vPrev before this one (V(i-1, 0) = 0)
    uint8_t* mv = kMoves ? moves + static_cast<size_t>(i) * lbp : nullptr;
    for (uint32_t c = 0; c < lbp; c += W) {
      const F s = score<T>(m, ax, ay, az, inv, la, bonus, c);
      const F up = T::loadu(vPrev + c);
      const F d = T::add(T::shiftIn(prevRow, up), s);
      prevRow = up;
      const F above = T::loadu(pCol + c);
      const F p = T::add(above, gap);
      const auto fromB = T::gt(p, d);
      const F w = T::select(fromB, p, d);
      const F local = T::prefixMax(w);
      const F before = T::max(T::shiftIn(T::zero(), local), carry);
      carry = T::max(T::broadcastLast(local), carry);
      const F q = T::add(before, gap);
      const auto fromA = T::gt(q, w);
      const F v = T::select(fromA, q, w);
      if (kMoves) {
        const auto rowBest = T::ge(v, before), colBest = T::ge(v, above);
        T::storeMoves(mv + c, fromB, fromA, rowBest, colBest);
      }
      T::storeu(pCol + c, T::select(T::gt(v, above), v, above));
      T::storeu(vCur + c, v);
    }
    tmRowEnd(kMoves, vCur, lb, i, endColumn, best);
    float* t = vPrev;
    vPrev = vCur;
    vCur = t;
  }
  return tmLastRow(kMoves, vPrev, lb, lastRow, best);  // vPrev holds the last row
}

template <class T>
void align(const TmMatrix& m, float* work, uint8_t* moves, float* endColumn, float* lastRow) {
  if (m.la == 0 || m.lb == 0) return;
  run<T, true>(m, work, moves, endColumn, lastRow);
}

template <class T>
float look(const TmMatrix& m, float* work) {
  if (m.la == 0 || m.lb == 0) return 0.0f;
  return run<T, false>(m, work, nullptr, nullptr, nullptr);
}

// Lanes are superpositions: W of the kTmBatch at a time, each lane running
// the plain recurrence of its own matrix.
template <class T>
void lookBatch(const TmMatrix& m, float* work, float* best) {
  using F = typename T::F;
  constexpr uint32_t W = T::W;
  const uint32_t lb = m.lb;
  if (m.la == 0 || lb == 0) {
    for (uint32_t l = 0; l < kTmBatch; ++l) best[l] = 0.0f;
    return;
  }
  const F gap = T::set1(m.gapOpen), inv = T::set1(m.inv), zero = T::zero();
  // Column c of these rows is cell column c + 1; entry 0 of vPrev is column 0.
  float* vPrev = work;
  float* vCur = work + (lb + 1) * kTmBatch;
  float* pCol = work + 2 * (lb + 1) * kTmBatch;
  for (uint32_t lane = 0; lane < kTmBatch; lane += W) {
    for (uint32_t k = 0; k < 3 * (lb + 1) * kTmBatch; ++k) work[k] = 0.0f;
    F top = zero;
    for (uint32_t i = 0; i < m.la; ++i) {
      const F ax = T::set1(m.ax[i]), ay = T::set1(m.ay[i]), az = T::set1(m.az[i]);
      F before = zero;
      for (uint32_t c = 0; c < lb; ++c) {
        const uint32_t at = c * kTmBatch + lane;
        const F s = scoreAt<T>(ax, ay, az, inv, m.bx + at, m.by + at, m.bz + at);
        const F d = T::add(T::loadu(vPrev + at), s);  // vPrev + at is column c - 1 of row i - 1
        const F above = T::loadu(pCol + at);
        const F p = T::add(above, gap);
        const F w = T::select(T::gt(p, d), p, d);
        const F q = T::add(before, gap);
        const F v = T::select(T::gt(q, w), q, w);
        before = T::max(w, before);
        T::storeu(pCol + at, T::select(T::gt(v, above), v, above));
        T::storeu(vCur + at + kTmBatch, v);
      }
      top = T::max(T::loadu(vCur + lb * kTmBatch + lane), top);
      float* t = vPrev;
      vPrev = vCur;
      vCur = t;
    }
    for (uint32_t c = 1; c <= lb; ++c) top = T::max(T::loadu(vPrev + c * kTmBatch + lane), top);
    T::storeu(best + lane, top);
  }
}

}  // namespace tm_body
