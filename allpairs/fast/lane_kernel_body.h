// The lane kernels, written once over a vector-operations type Ops. Included
// only by the per-instruction-set sources, each with its own Ops in an
// anonymous namespace, so every instantiation stays local to its source and
// is compiled for that instruction set alone. Nothing here may call an inline
// function shared with other sources (the linker could pick a copy compiled
// for a wider instruction set).
//
// Ops provides: F (float vector), W (lanes), zero, set1, load, store, bcast,
// add, sub, mul, absv, neg, maxKeepFirst(x, y) (y only when x < y; ties and
// NaN keep x) and matchValue(y) (the narrowed fastExp of every lane).
#pragma once

#include <cstdint>

#include "lane_kernels.h"

template <class Ops, unsigned Dim, bool Local>
void laneKernel(const LaneJob& job, float* out) {
  using F = typename Ops::F;
  constexpr unsigned W = Ops::W;
  const uint32_t lb = job.lengthB;
  const float* b = job.b;
  float* row = job.row;

  uint32_t rows = 0;
  for (unsigned l = 0; l < W; ++l) rows = job.lengthA[l] > rows ? job.lengthA[l] : rows;

  const F zero = Ops::zero();
  for (uint32_t j = 0; j < lb; ++j) Ops::store(row + j * W, zero);

  const F three = Ops::set1(3.0f);
  const F one = Ops::set1(1.0f);
  const F nu = Ops::set1(job.nu);
  const F gap = Ops::set1(job.gap);

  alignas(64) float cur[Dim][W];
  alignas(64) float prev[Dim][W];
  alignas(64) float lane[W];
  alignas(64) float result[W];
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

    F diag = zero, left = zero;
    for (uint32_t j = 1; j < lb; ++j) {
      // pairDistance; acc starts at 0 and 0 + x is x here, since x is never -0.
      F D = zero;
      for (unsigned k = 0; k < Dim; ++k) {
        const F bj = Ops::bcast(b + Dim * j + k);
        const F bp = Ops::bcast(b + Dim * (j - 1) + k);
        const F d1 = Ops::absv(Ops::sub(ai[k], bj));
        const F d2 = Ops::absv(Ops::sub(ap[k], bp));
        const F s = Ops::add(d1, d2);
        const F db = Ops::sub(bj, bp);
        const F d3 = Ops::absv(Ops::sub(da[k], db));
        const F t = Ops::mul(three, d3);
        const F ts = Ops::add(t, s);
        D = k == 0 ? ts : Ops::add(D, ts);
      }
      const F up = Ops::load(row + j * W);
      F cell;
      if constexpr (Local) {
        const F leftGap = Ops::add(left, gap);
        const F upGap = Ops::add(up, gap);
        const F match = Ops::sub(Ops::add(one, diag), Ops::mul(nu, D));
        cell = Ops::maxKeepFirst(Ops::maxKeepFirst(Ops::maxKeepFirst(match, upGap), leftGap), zero);
        best = Ops::maxKeepFirst(best, cell);
      } else {
        const F cand = Ops::add(Ops::matchValue(Ops::neg(Ops::mul(nu, D))), diag);
        cell = Ops::maxKeepFirst(Ops::maxKeepFirst(cand, up), left);
      }
      diag = up;
      Ops::store(row + j * W, cell);
      left = cell;
    }

    // Take the result of every lane whose last row this was.
    Ops::store(lane, Local ? best : Ops::load(row + (lb - 1) * W));
    for (unsigned l = 0; l < W; ++l)
      if (job.lengthA[l] - 1 == i) result[l] = lane[l];
  }
  for (unsigned l = 0; l < W; ++l) out[l] = result[l];
}

template <class Ops>
void laneFastExp(const float* y, float* out, uint32_t n) {
  constexpr unsigned W = Ops::W;
  alignas(64) float in[W];
  alignas(64) float res[W];
  for (uint32_t at = 0; at < n; at += W) {
    const uint32_t count = n - at < W ? n - at : W;
    for (unsigned l = 0; l < W; ++l) in[l] = l < count ? y[at + l] : 0.0f;
    Ops::store(res, Ops::matchValue(Ops::load(in)));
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
  set.fastExpNarrow = &laneFastExp<Ops>;
  return set;
}
