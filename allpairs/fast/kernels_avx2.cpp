// Lane kernels for AVX2: eight pairs per vector. No FMA: the build adds
// -mavx2 -mno-fma for this source only.
#include <immintrin.h>

#include "lane_kernel_body.h"

namespace {

// (1023 - 127) << 23 modulo 2^32: moves a double's exponent to a float's.
constexpr int kRebias = static_cast<int>(896u << 23);

struct Avx2 {
  using F = __m256;
  static constexpr unsigned W = 8;

  static F zero() { return _mm256_setzero_ps(); }
  static F set1(float v) { return _mm256_set1_ps(v); }
  static F load(const float* p) { return _mm256_load_ps(p); }
  static void store(float* p, F v) { _mm256_store_ps(p, v); }
  static F bcast(const float* p) { return _mm256_broadcast_ss(p); }
  static F add(F a, F b) { return _mm256_add_ps(a, b); }
  static F sub(F a, F b) { return _mm256_sub_ps(a, b); }
  static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
  static F absv(F a) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a); }
  static F neg(F a) { return _mm256_xor_ps(a, _mm256_set1_ps(-0.0f)); }
  // maxps(a, b) gives a when a > b, else b.
  static F maxKeepFirst(F x, F y) { return _mm256_max_ps(y, x); }

  // t = 1512775.3951951857 * y + 1072632447.0 per lane in double.
  static void exponentArgument(F y, __m256d& tLo, __m256d& tHi) {
    const __m256d c = _mm256_set1_pd(1512775.3951951857);
    const __m256d k = _mm256_set1_pd(1072632447.0);
    tLo = _mm256_add_pd(_mm256_mul_pd(c, _mm256_cvtps_pd(_mm256_castps256_ps128(y))), k);
    tHi = _mm256_add_pd(_mm256_mul_pd(c, _mm256_cvtps_pd(_mm256_extractf128_ps(y, 1))), k);
  }

  using M = __m256i;
  static M noneBad() { return _mm256_setzero_si256(); }
  static bool anyBad(M bad) { return !_mm256_testz_si256(bad, bad); }

  // (float)fastExp(y) where the high word has a double exponent of 897..1150:
  // a normal float, so the narrowing only rebiases the exponent. Other lanes
  // (t < 0, NaN, subnormal or zero result) raise bad.
  static F matchFast(F y, M& bad) {
    __m256d tLo, tHi;
    exponentArgument(y, tLo, tHi);
    const __m256i h =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm256_cvttpd_epi32(tLo)), _mm256_cvttpd_epi32(tHi), 1);
    const __m256i rel = _mm256_sub_epi32(h, _mm256_set1_epi32(897 << 20));
    bad = _mm256_or_si256(bad, _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), rel),
                                               _mm256_cmpgt_epi32(rel, _mm256_set1_epi32((254 << 20) - 1))));
    return _mm256_castsi256_ps(_mm256_sub_epi32(_mm256_slli_epi32(h, 3), _mm256_set1_epi32(kRebias)));
  }

  // (float)fastExp(y) for every y: the truncated t (NaN gives INT32_MIN like
  // the scalar conversion) as the high word of a double, 0 where t < 0, then
  // narrowed.
  static F matchExact(F y) {
    __m256d tLo, tHi;
    exponentArgument(y, tLo, tHi);
    const __m256d zero = _mm256_setzero_pd();
    const __m256i bitsLo = _mm256_slli_epi64(_mm256_cvtepu32_epi64(_mm256_cvttpd_epi32(tLo)), 32);
    const __m256i bitsHi = _mm256_slli_epi64(_mm256_cvtepu32_epi64(_mm256_cvttpd_epi32(tHi)), 32);
    const __m256d dLo = _mm256_andnot_pd(_mm256_cmp_pd(tLo, zero, _CMP_LT_OQ), _mm256_castsi256_pd(bitsLo));
    const __m256d dHi = _mm256_andnot_pd(_mm256_cmp_pd(tHi, zero, _CMP_LT_OQ), _mm256_castsi256_pd(bitsHi));
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(dLo)), _mm256_cvtpd_ps(dHi), 1);
  }
};

}  // namespace

KernelSet avx2Kernels() { return makeKernelSet<Avx2>("avx2"); }
