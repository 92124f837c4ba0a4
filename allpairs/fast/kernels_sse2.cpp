// Lane kernels for the SSE2 baseline of x86-64: four pairs per vector.
#include <emmintrin.h>

#include "lane_kernel_body.h"

namespace {

// (1023 - 127) << 23 modulo 2^32: moves a double's exponent to a float's.
constexpr int kRebias = static_cast<int>(896u << 23);

struct Sse2 {
  using F = __m128;
  static constexpr unsigned W = 4;

  static F zero() { return _mm_setzero_ps(); }
  static F set1(float v) { return _mm_set1_ps(v); }
  static F load(const float* p) { return _mm_load_ps(p); }
  static void store(float* p, F v) { _mm_store_ps(p, v); }
  static F bcast(const float* p) { return _mm_load1_ps(p); }
  static F add(F a, F b) { return _mm_add_ps(a, b); }
  static F sub(F a, F b) { return _mm_sub_ps(a, b); }
  static F mul(F a, F b) { return _mm_mul_ps(a, b); }
  static F absv(F a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a); }
  static F neg(F a) { return _mm_xor_ps(a, _mm_set1_ps(-0.0f)); }
  // maxps(a, b) gives a when a > b, else b.
  static F maxKeepFirst(F x, F y) { return _mm_max_ps(y, x); }

  // t = 1512775.3951951857 * y + 1072632447.0 per lane in double.
  static void exponentArgument(F y, __m128d& tLo, __m128d& tHi) {
    const __m128d c = _mm_set1_pd(1512775.3951951857);
    const __m128d k = _mm_set1_pd(1072632447.0);
    tLo = _mm_add_pd(_mm_mul_pd(c, _mm_cvtps_pd(y)), k);
    tHi = _mm_add_pd(_mm_mul_pd(c, _mm_cvtps_pd(_mm_movehl_ps(y, y))), k);
  }

  using M = __m128i;
  static M noneBad() { return _mm_setzero_si128(); }
  static bool anyBad(M bad) { return _mm_movemask_epi8(bad) != 0; }

  // (float)fastExp(y) where the high word has a double exponent of 897..1150:
  // a normal float, so the narrowing only rebiases the exponent. Other lanes
  // (t < 0, NaN, subnormal or zero result) raise bad.
  static F matchFast(F y, M& bad) {
    __m128d tLo, tHi;
    exponentArgument(y, tLo, tHi);
    const __m128i h = _mm_unpacklo_epi64(_mm_cvttpd_epi32(tLo), _mm_cvttpd_epi32(tHi));
    const __m128i rel = _mm_sub_epi32(h, _mm_set1_epi32(897 << 20));
    bad = _mm_or_si128(bad, _mm_or_si128(_mm_cmpgt_epi32(_mm_setzero_si128(), rel),
                                         _mm_cmpgt_epi32(rel, _mm_set1_epi32((254 << 20) - 1))));
    return _mm_castsi128_ps(_mm_sub_epi32(_mm_slli_epi32(h, 3), _mm_set1_epi32(kRebias)));
  }

  // (float)fastExp(y) for every y: the truncated t (NaN gives INT32_MIN like
  // the scalar conversion) as the high word of a double, 0 where t < 0, then
  // narrowed.
  static F matchExact(F y) {
    __m128d tLo, tHi;
    exponentArgument(y, tLo, tHi);
    const __m128d zero = _mm_setzero_pd();
    const __m128i z = _mm_setzero_si128();
    const __m128d dLo =
        _mm_andnot_pd(_mm_cmplt_pd(tLo, zero), _mm_castsi128_pd(_mm_unpacklo_epi32(z, _mm_cvttpd_epi32(tLo))));
    const __m128d dHi =
        _mm_andnot_pd(_mm_cmplt_pd(tHi, zero), _mm_castsi128_pd(_mm_unpacklo_epi32(z, _mm_cvttpd_epi32(tHi))));
    return _mm_movelh_ps(_mm_cvtpd_ps(dLo), _mm_cvtpd_ps(dHi));
  }
};

}  // namespace

KernelSet sse2Kernels() { return makeKernelSet<Sse2>("sse2"); }
