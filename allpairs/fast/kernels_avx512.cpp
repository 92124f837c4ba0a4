// Lane kernels for AVX-512F: sixteen pairs per vector. Only AVX-512F
// instructions (no DQ/VL), no FMA: the build adds -mavx512f -mno-fma.
#include <immintrin.h>

#include "lane_kernel_body.h"

namespace {

// (1023 - 127) << 23 modulo 2^32: moves a double's exponent to a float's.
constexpr int kRebias = static_cast<int>(896u << 23);

struct Avx512 {
  using F = __m512;
  static constexpr unsigned W = 16;

  static F zero() { return _mm512_setzero_ps(); }
  static F set1(float v) { return _mm512_set1_ps(v); }
  static F load(const float* p) { return _mm512_load_ps(p); }
  static void store(float* p, F v) { _mm512_store_ps(p, v); }
  static F bcast(const float* p) { return _mm512_set1_ps(*p); }
  static F add(F a, F b) { return _mm512_add_ps(a, b); }
  static F sub(F a, F b) { return _mm512_sub_ps(a, b); }
  static F mul(F a, F b) { return _mm512_mul_ps(a, b); }
  static F absv(F a) {
    return _mm512_castsi512_ps(_mm512_and_epi32(_mm512_castps_si512(a), _mm512_set1_epi32(0x7fffffff)));
  }
  static F neg(F a) {
    return _mm512_castsi512_ps(
        _mm512_xor_epi32(_mm512_castps_si512(a), _mm512_set1_epi32(static_cast<int>(0x80000000u))));
  }
  // maxps(a, b) gives a when a > b, else b.
  static F maxKeepFirst(F x, F y) { return _mm512_max_ps(y, x); }

  // t = 1512775.3951951857 * y + 1072632447.0 per lane in double.
  static void exponentArgument(F y, __m512d& tLo, __m512d& tHi) {
    const __m512d c = _mm512_set1_pd(1512775.3951951857);
    const __m512d k = _mm512_set1_pd(1072632447.0);
    const __m256 yHi = _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(y), 1));
    tLo = _mm512_add_pd(_mm512_mul_pd(c, _mm512_cvtps_pd(_mm512_castps512_ps256(y))), k);
    tHi = _mm512_add_pd(_mm512_mul_pd(c, _mm512_cvtps_pd(yHi)), k);
  }

  using M = __mmask16;
  static M noneBad() { return 0; }
  static bool anyBad(M bad) { return bad != 0; }

  // (float)fastExp(y) where the high word has a double exponent of 897..1150:
  // a normal float, so the narrowing only rebiases the exponent. Other lanes
  // (t < 0, NaN, subnormal or zero result) raise bad.
  static F matchFast(F y, M& bad) {
    __m512d tLo, tHi;
    exponentArgument(y, tLo, tHi);
    const __m512i h = _mm512_inserti64x4(_mm512_zextsi256_si512(_mm512_cvttpd_epi32(tLo)), _mm512_cvttpd_epi32(tHi), 1);
    const __m512i rel = _mm512_sub_epi32(h, _mm512_set1_epi32(897 << 20));
    bad = static_cast<M>(bad | _mm512_cmpgt_epi32_mask(_mm512_setzero_si512(), rel) |
                         _mm512_cmpgt_epi32_mask(rel, _mm512_set1_epi32((254 << 20) - 1)));
    return _mm512_castsi512_ps(_mm512_sub_epi32(_mm512_slli_epi32(h, 3), _mm512_set1_epi32(kRebias)));
  }

  // (float)fastExp(y) for every y: the truncated t (NaN gives INT32_MIN like
  // the scalar conversion) as the high word of a double, 0 where t < 0, then
  // narrowed.
  static F matchExact(F y) {
    __m512d tLo, tHi;
    exponentArgument(y, tLo, tHi);
    const __m512d zero = _mm512_setzero_pd();
    const __mmask8 negLo = _mm512_cmp_pd_mask(tLo, zero, _CMP_LT_OQ);
    const __mmask8 negHi = _mm512_cmp_pd_mask(tHi, zero, _CMP_LT_OQ);
    const __m512i bitsLo = _mm512_slli_epi64(_mm512_cvtepu32_epi64(_mm512_cvttpd_epi32(tLo)), 32);
    const __m512i bitsHi = _mm512_slli_epi64(_mm512_cvtepu32_epi64(_mm512_cvttpd_epi32(tHi)), 32);
    const __m512d dLo = _mm512_maskz_mov_pd(static_cast<__mmask8>(~negLo), _mm512_castsi512_pd(bitsLo));
    const __m512d dHi = _mm512_maskz_mov_pd(static_cast<__mmask8>(~negHi), _mm512_castsi512_pd(bitsHi));
    const __m512d lo = _mm512_castps_pd(_mm512_zextps256_ps512(_mm512_cvtpd_ps(dLo)));
    return _mm512_castpd_ps(_mm512_insertf64x4(lo, _mm256_castps_pd(_mm512_cvtpd_ps(dHi)), 1));
  }
};

}  // namespace

KernelSet avx512Kernels() { return makeKernelSet<Avx512>("avx512"); }
