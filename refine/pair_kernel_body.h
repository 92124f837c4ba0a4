// Sums over paired coordinates for one instruction set (pair_kernels.h):
// T holds kPairLanes doubles in one or two registers (T::P).
#pragma once

#include "pair_kernels.h"

namespace pair_body {

// Works through whole blocks of kPairLanes pairs in vectors and hands the leftover pairs to
// pairTerm, adding into the same partial sums. The result has to match tmSumPlain to the last bit,
// so each vector expression keeps the grouping of pairTerm.
template <class T>
double tmSum(const PairArrays& p, const double r[9], const double t[3], double inv, double* d2) {
  using P = typename T::P;
  const P r00 = T::set1(r[0]), r01 = T::set1(r[1]), r02 = T::set1(r[2]), r10 = T::set1(r[3]), r11 = T::set1(r[4]),
          r12 = T::set1(r[5]), r20 = T::set1(r[6]), r21 = T::set1(r[7]), r22 = T::set1(r[8]);
  const P t0 = T::set1(t[0]), t1 = T::set1(t[1]), t2 = T::set1(t[2]), vinv = T::set1(inv), one = T::set1(1.0);
  P acc = T::zero();
  // Rounded down to a multiple of kPairLanes: 23 pairs give 20 here, and pairs 20, 21 and 22 go to
  // lanes 0, 1 and 2 in the tail loop.
  const uint32_t whole = p.n / kPairLanes * kPairLanes;
  for (uint32_t k = 0; k < whole; k += kPairLanes) {
    const P x = T::load(p.mx + k), y = T::load(p.my + k), z = T::load(p.mz + k);
    // Added strictly from left to right, with the translation last before the subtraction; another
    // grouping can round differently, and pairKernelsPassCheck would then reject the set.
    const P dx = T::sub(T::add(T::add(T::add(T::mul(r00, x), T::mul(r01, y)), T::mul(r02, z)), t0), T::load(p.fx + k));
    const P dy = T::sub(T::add(T::add(T::add(T::mul(r10, x), T::mul(r11, y)), T::mul(r12, z)), t1), T::load(p.fy + k));
    const P dz = T::sub(T::add(T::add(T::add(T::mul(r20, x), T::mul(r21, y)), T::mul(r22, z)), t2), T::load(p.fz + k));
    const P dd = T::add(T::add(T::mul(dx, dx), T::mul(dy, dy)), T::mul(dz, dz));
    T::store(d2 + k, dd);
    acc = T::add(acc, T::div(one, T::add(one, T::mul(dd, vinv))));
  }
  double lanes[kPairLanes];
  T::store(lanes, acc);
  for (uint32_t k = whole; k < p.n; ++k) lanes[k % kPairLanes] += pairTerm(p, k, r, t, inv, d2);
  return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

// The sums over every pair (kMasked false) or over the pairs with
// d2[k] < limit (the others add exact zeros: a partial sum is never -0).
template <class T, bool kMasked>
void sums(const PairArrays& p, const double* d2, double limit, PairSums* out) {
  using P = typename T::P;
  const uint32_t whole = p.n / kPairLanes * kPairLanes;
  // Left uninitialised because each of the 16 rows is stored below, with zeros when there is no
  // whole block.
  double lanes[16][kPairLanes];
  const P lim = T::set1(limit);
  auto in = [&](uint32_t k, P v) { return kMasked ? T::keep(T::load(d2 + k), lim, v) : v; };
  // The sums of coordinates and the squares, then the products.
  {
    P f0 = T::zero(), f1 = T::zero(), f2 = T::zero(), m0 = T::zero(), m1 = T::zero(), m2 = T::zero(), sq = T::zero();
    for (uint32_t k = 0; k < whole; k += kPairLanes) {
      const P a = T::load(p.fx + k), b = T::load(p.fy + k), c = T::load(p.fz + k);
      const P x = T::load(p.mx + k), y = T::load(p.my + k), z = T::load(p.mz + k);
      f0 = T::add(f0, in(k, a)), f1 = T::add(f1, in(k, b)), f2 = T::add(f2, in(k, c));
      m0 = T::add(m0, in(k, x)), m1 = T::add(m1, in(k, y)), m2 = T::add(m2, in(k, z));
      const P mm = T::add(T::add(T::mul(x, x), T::mul(y, y)), T::mul(z, z));
      const P ff = T::add(T::add(T::mul(a, a), T::mul(b, b)), T::mul(c, c));
      // The squares of both points are joined before the mask, in the grouping of addPairTerms, so
      // a pair at or beyond the limit adds neither half.
      sq = T::add(sq, in(k, T::add(mm, ff)));
    }
    T::store(lanes[0], f0), T::store(lanes[1], f1), T::store(lanes[2], f2);
    T::store(lanes[3], m0), T::store(lanes[4], m1), T::store(lanes[5], m2), T::store(lanes[15], sq);
  }
  {
    // s[3 * i + j] gathers m_i f_j, so rows 6 to 14 come out in the order finishPairSums reads
    // them.
    P s[9];
    for (P& v : s) v = T::zero();
    for (uint32_t k = 0; k < whole; k += kPairLanes) {
      const P a = T::load(p.fx + k), b = T::load(p.fy + k), c = T::load(p.fz + k);
      const P x = T::load(p.mx + k), y = T::load(p.my + k), z = T::load(p.mz + k);
      s[0] = T::add(s[0], in(k, T::mul(x, a))), s[1] = T::add(s[1], in(k, T::mul(x, b)));
      s[2] = T::add(s[2], in(k, T::mul(x, c))), s[3] = T::add(s[3], in(k, T::mul(y, a)));
      s[4] = T::add(s[4], in(k, T::mul(y, b))), s[5] = T::add(s[5], in(k, T::mul(y, c)));
      s[6] = T::add(s[6], in(k, T::mul(z, a))), s[7] = T::add(s[7], in(k, T::mul(z, b)));
      s[8] = T::add(s[8], in(k, T::mul(z, c)));
    }
    for (int q = 0; q < 9; ++q) T::store(lanes[6 + q], s[q]);
  }
  // kMasked is tested first since d2 is null for the unmasked sums.
  for (uint32_t k = whole; k < p.n; ++k)
    if (!kMasked || d2[k] < limit) addPairTerms(lanes, k % kPairLanes, p.fx[k], p.fy[k], p.fz[k], p.mx[k], p.my[k], p.mz[k]);
  finishPairSums(lanes, out);
}

template <class T>
void pairSums(const PairArrays& p, PairSums* out) {
  sums<T, false>(p, nullptr, 0.0, out);
}

// d2 must already hold the squared distance of every pair, as tmSum leaves them. A pair exactly at
// the limit is left out.
template <class T>
void pairSumsWithin(const PairArrays& p, const double* d2, double limit, PairSums* out) {
  sums<T, true>(p, d2, limit, out);
}

}  // namespace pair_body
