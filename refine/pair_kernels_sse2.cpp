// Pair sums for the SSE2 baseline of x86-64: the four partial sums in two registers.
#include <emmintrin.h>

#include "pair_kernel_body.h"

namespace {

// One P spans two registers: lo holds lanes 0 and 1, hi lanes 2 and 3. Loads and stores are
// unaligned because PairArrays may point into the middle of a chain, as the shifted overlaps of
// the gapless threadings do.
struct Sse2 {
  struct P {
    __m128d lo, hi;
  };
  static P zero() { return {_mm_setzero_pd(), _mm_setzero_pd()}; }
  static P set1(double v) { return {_mm_set1_pd(v), _mm_set1_pd(v)}; }
  static P load(const double* p) { return {_mm_loadu_pd(p), _mm_loadu_pd(p + 2)}; }
  static void store(double* p, P v) {
    _mm_storeu_pd(p, v.lo);
    _mm_storeu_pd(p + 2, v.hi);
  }
  static P add(P a, P b) { return {_mm_add_pd(a.lo, b.lo), _mm_add_pd(a.hi, b.hi)}; }
  static P sub(P a, P b) { return {_mm_sub_pd(a.lo, b.lo), _mm_sub_pd(a.hi, b.hi)}; }
  static P mul(P a, P b) { return {_mm_mul_pd(a.lo, b.lo), _mm_mul_pd(a.hi, b.hi)}; }
  static P div(P a, P b) { return {_mm_div_pd(a.lo, b.lo), _mm_div_pd(a.hi, b.hi)}; }
  // v where d < limit, else 0.
  static P keep(P d, P limit, P v) {
    // The comparison yields all ones or all zeros, so the AND passes v unchanged or gives +0. A
    // NaN distance compares false and is dropped, as in the plain test.
    return {_mm_and_pd(_mm_cmplt_pd(d.lo, limit.lo), v.lo), _mm_and_pd(_mm_cmplt_pd(d.hi, limit.hi), v.hi)};
  }
};

}  // namespace

PairKernelSet sse2PairKernels() { return {"sse2", &pair_body::tmSum<Sse2>, &pair_body::pairSums<Sse2>, &pair_body::pairSumsWithin<Sse2>}; }
