// Pair sums for AVX2: the four partial sums in one register. The build adds
// -mavx2 -mno-fma.
#include <immintrin.h>

#include "pair_kernel_body.h"

namespace {

struct Avx2 {
  using P = __m256d;
  static P zero() { return _mm256_setzero_pd(); }
  static P set1(double v) { return _mm256_set1_pd(v); }
  static P load(const double* p) { return _mm256_loadu_pd(p); }
  static void store(double* p, P v) { _mm256_storeu_pd(p, v); }
  static P add(P a, P b) { return _mm256_add_pd(a, b); }
  static P sub(P a, P b) { return _mm256_sub_pd(a, b); }
  static P mul(P a, P b) { return _mm256_mul_pd(a, b); }
  static P div(P a, P b) { return _mm256_div_pd(a, b); }
  // v where d < limit, else 0.
  static P keep(P d, P limit, P v) { return _mm256_and_pd(_mm256_cmp_pd(d, limit, _CMP_LT_OQ), v); }
};

}  // namespace

PairKernelSet avx2PairKernels() { return {"avx2", &pair_body::tmSum<Avx2>, &pair_body::pairSums<Avx2>, &pair_body::pairSumsWithin<Avx2>}; }
