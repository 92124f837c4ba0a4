// The lane kernels, written once over a vector-operations type Ops. Included
// only by the per-instruction-set sources, each with its own Ops in an
// anonymous namespace, so every instantiation stays local to its source and
// is compiled for that instruction set alone. Nothing here may call an inline
// function shared with other sources (the linker could pick a copy compiled
// for a wider instruction set).
//
// Ops provides: F (float vector), M (lane flags), W (lanes), zero, set1,
// load, store, bcast, add, sub, mul, absv, neg, maxKeepFirst(x, y) (y only
// when x < y; ties and NaN keep x), and the narrowed fastExp of every lane in
// two forms: matchFast(y, bad), exact where it does not raise bad (a normal
// float result), and matchExact(y) for all y; noneBad() and anyBad(bad).
#pragma once

#include <cstdint>

#include "lane_kernels.h"

// Columns per block. The cell-independent part of each cell (long but
// independent dependency chains) is done one block ahead of the recurrence
// (one short chain along the row).
constexpr uint32_t kBlockColumns = 64;

template <class Ops, unsigned Dim, bool Local>
void laneKernel(const LaneJob& job, float* out) {
  using F = typename Ops::F;
  using M = typename Ops::M;
  constexpr unsigned W = Ops::W;
  const uint32_t lb = job.lengthB;
  const float* b = job.b;
  float* row = job.row;
  float* gapRow = job.gapRow;
  float* colDiff = job.colDiff;

  uint32_t rows = 0;
  for (unsigned l = 0; l < W; ++l) rows = job.lengthA[l] > rows ? job.lengthA[l] : rows;

  const F zero = Ops::zero();
  const F three = Ops::set1(3.0f);
  const F one = Ops::set1(1.0f);
  const F nu = Ops::set1(job.nu);
  const F gap = Ops::set1(job.gap);

  // db = b[j,k] - b[j-1,k] is the same in every lane.
  for (uint32_t j = 1; j < lb; ++j)
    for (unsigned k = 0; k < Dim; ++k) colDiff[Dim * j + k] = b[Dim * j + k] - b[Dim * (j - 1) + k];
  // V(0, j) = 0; gapRow holds V(i-1, j) + gap, the up candidate of sw.
  const F gapOfZero = Ops::add(zero, gap);
  for (uint32_t j = 0; j < lb; ++j) {
    Ops::store(row + j * W, zero);
    if constexpr (Local) Ops::store(gapRow + j * W, gapOfZero);
  }

  alignas(64) float cur[Dim][W];
  alignas(64) float prev[Dim][W];
  alignas(64) float lane[W];
  alignas(64) float result[W];
  alignas(64) float blocks[2 * kBlockColumns * W];
  for (unsigned l = 0; l < W; ++l) result[l] = 0.0f;
  F best = zero;

  for (uint32_t i = 1; i < rows; ++i) {
    // A lane past its last row repeats that row; its result is already taken.
    for (unsigned l = 0; l < W; ++l) {
      const uint32_t r = i < job.lengthA[l] ? i : job.lengthA[l] - 1;
      for (unsigned k = 0; k < Dim; ++k) {
        cur[k][l] = job.a[l][Dim * r + k];
        prev[k][l] = job.a[l][Dim * (r - 1) + k];
      }
    }
    F ai[Dim], ap[Dim], da[Dim];
    for (unsigned k = 0; k < Dim; ++k) {
      ai[k] = Ops::load(cur[k]);
      ap[k] = Ops::load(prev[k]);
      da[k] = Ops::sub(ai[k], ap[k]);
    }
    // pairDistance; acc starts at 0 and 0 + x is x here, since x is never -0.
    auto distance = [&](uint32_t j) {
      F D = zero;
      for (unsigned k = 0; k < Dim; ++k) {
        const F bj = Ops::bcast(b + Dim * j + k);
        const F bp = Ops::bcast(b + Dim * (j - 1) + k);
        const F d1 = Ops::absv(Ops::sub(ai[k], bj));
        const F d2 = Ops::absv(Ops::sub(ap[k], bp));
        const F s = Ops::add(d1, d2);
        const F d3 = Ops::absv(Ops::sub(da[k], Ops::bcast(colDiff + Dim * j + k)));
        const F t = Ops::mul(three, d3);
        const F ts = Ops::add(t, s);
        D = k == 0 ? ts : Ops::add(D, ts);
      }
      return D;
    };

    // Per cell, independent of the cells: nu * D (sw) or the match value m
    // (nw) of column j, into slot.
    auto prepare = [&](uint32_t j, float* slot, M& bad) {
      if constexpr (Local)
        Ops::store(slot, Ops::mul(nu, distance(j)));
      else
        Ops::store(slot, Ops::matchFast(Ops::neg(Ops::mul(nu, distance(j))), bad));
    };
    // Redoes a block with the exact fastExp when a lane needed it.
    auto settle = [&](uint32_t j0, uint32_t n, float* slots, M bad) {
      if constexpr (!Local)
        if (Ops::anyBad(bad))
          for (uint32_t c = 0; c < n; ++c)
            Ops::store(slots + c * W, Ops::matchExact(Ops::neg(Ops::mul(nu, distance(j0 + c)))));
    };
    // The recurrence at column j, in the scalar order of operands.
    F diag = zero, left = zero, leftGap = gapOfZero;
    auto step = [&](uint32_t j, const float* slot) {
      const F up = Ops::load(row + j * W);
      F cell;
      if constexpr (Local) {
        const F upGap = Ops::load(gapRow + j * W);
        const F match = Ops::sub(Ops::add(one, diag), Ops::load(slot));
        cell = Ops::maxKeepFirst(Ops::maxKeepFirst(Ops::maxKeepFirst(match, upGap), leftGap), zero);
        best = Ops::maxKeepFirst(best, cell);
        leftGap = Ops::add(cell, gap);
        Ops::store(gapRow + j * W, leftGap);
      } else {
        const F cand = Ops::add(Ops::load(slot), diag);
        cell = Ops::maxKeepFirst(Ops::maxKeepFirst(cand, up), left);
        left = cell;
      }
      diag = up;
      Ops::store(row + j * W, cell);
    };

    // Blocks of columns: the recurrence of one block runs interleaved with the
    // independent work of the next, so the two overlap.
    float* current = blocks;
    float* next = blocks + kBlockColumns * W;
    uint32_t j0 = 1;
    uint32_t n = lb - 1 < kBlockColumns ? lb - 1 : kBlockColumns;
    M bad = Ops::noneBad();
    for (uint32_t c = 0; c < n; ++c) prepare(j0 + c, current + c * W, bad);
    settle(j0, n, current, bad);
    for (;;) {
      const uint32_t j1 = j0 + n;
      const uint32_t n1 = j1 >= lb ? 0 : lb - j1 < kBlockColumns ? lb - j1 : kBlockColumns;
      M badNext = Ops::noneBad();
      uint32_t c = 0;
      for (; c < n1; ++c) {
        prepare(j1 + c, next + c * W, badNext);
        step(j0 + c, current + c * W);
      }
      for (; c < n; ++c) step(j0 + c, current + c * W);
      if (n1 == 0) break;
      settle(j1, n1, next, badNext);
      float* done = current;
      current = next;
      next = done;
      j0 = j1;
      n = n1;
    }

    // Take the result of every lane whose last row this was.
    Ops::store(lane, Local ? best : Ops::load(row + (lb - 1) * W));
    for (unsigned l = 0; l < W; ++l)
      if (job.lengthA[l] - 1 == i) result[l] = lane[l];
  }
  for (unsigned l = 0; l < W; ++l) out[l] = result[l];
}

template <class Ops, bool ExactOnly>
void laneFastExp(const float* y, float* out, uint32_t n) {
  constexpr unsigned W = Ops::W;
  alignas(64) float in[W];
  alignas(64) float res[W];
  for (uint32_t at = 0; at < n; at += W) {
    const uint32_t count = n - at < W ? n - at : W;
    for (unsigned l = 0; l < W; ++l) in[l] = l < count ? y[at + l] : 0.0f;
    typename Ops::M bad = Ops::noneBad();
    const typename Ops::F fast = Ops::matchFast(Ops::load(in), bad);
    Ops::store(res, ExactOnly || Ops::anyBad(bad) ? Ops::matchExact(Ops::load(in)) : fast);
    for (unsigned l = 0; l < count; ++l) out[at + l] = res[l];
  }
}

template <class Ops>
KernelSet makeKernelSet(const char* name) {
  KernelSet set;
  set.name = name;
  set.lanes = Ops::W;
  set.global[0] = &laneKernel<Ops, 1, false>;
  set.global[1] = &laneKernel<Ops, 2, false>;
  set.local[0] = &laneKernel<Ops, 1, true>;
  set.local[1] = &laneKernel<Ops, 2, true>;
  set.fastExpNarrow = &laneFastExp<Ops, false>;
  set.fastExpExact = &laneFastExp<Ops, true>;
  return set;
}
