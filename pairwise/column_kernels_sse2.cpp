// Column kernels for SSE2: four rows per vector.
#include <emmintrin.h>

#include "column_kernel_body.h"

namespace {

struct Sse2 {
  using F = __m128;
  static constexpr uint32_t W = 4;
  static F zero() { return _mm_setzero_ps(); }
  static F set1(float v) { return _mm_set1_ps(v); }
  static F loadu(const float* p) { return _mm_loadu_ps(p); }
  static void storeu(float* p, F v) { _mm_storeu_ps(p, v); }
  static F add(F a, F b) { return _mm_add_ps(a, b); }
  static F sub(F a, F b) { return _mm_sub_ps(a, b); }
  static F mul(F a, F b) { return _mm_mul_ps(a, b); }
  static F absv(F a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a); }
  static F neg(F a) { return _mm_xor_ps(a, _mm_set1_ps(-0.0f)); }
  static void storeF(float* p, F v) { _mm_store_ps(p, v); }
  static F cmpgt(F a, F b) { return _mm_cmpgt_ps(a, b); }
  static F sel(F mask, F a, F b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
  static F andv(F a, F b) { return _mm_and_ps(a, b); }
  static F orv(F a, F b) { return _mm_or_ps(a, b); }
  // [x, v0, v1, v2]
  static F shiftIn(F v, float x) {
    return _mm_move_ss(_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)), _mm_set_ss(x));
  }

  using I = __m128i;
  static I iset1(int32_t v) { return _mm_set1_epi32(v); }
  static I isub(I a, I b) { return _mm_sub_epi32(a, b); }
  static I icmpgt(I a, I b) { return _mm_cmpgt_epi32(a, b); }
  static I laneIndex() { return _mm_setr_epi32(0, 1, 2, 3); }
  static F asF(I v) { return _mm_castsi128_ps(v); }
  static I asI(F v) { return _mm_castps_si128(v); }
  static void storeI(int32_t* p, I v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
  // The low byte of every lane (values 0..7), lane k in byte k.
  static uint64_t packCodes(I v) {
    const I bytes = _mm_packus_epi16(_mm_packs_epi32(v, v), v);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
  }
  static float lastLane(F v) { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, 3)); }

  // Half of fastExpPure: t = c * y + k in double, 0 where t < 0, else the
  // truncated t (INT32_MIN for NaN or out of range) as the high word.
  static __m128d fastExpHalf(__m128d y) {
    const __m128d t = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(1512775.3951951857), y), _mm_set1_pd(1072632447.0));
    const __m128d bits = _mm_castsi128_pd(_mm_unpacklo_epi32(_mm_setzero_si128(), _mm_cvttpd_epi32(t)));
    return _mm_andnot_pd(_mm_cmplt_pd(t, _mm_setzero_pd()), bits);
  }
  // (float)fastExpPure((double)y) per lane.
  static F fastExpNarrow(F y) {
    const __m128d lo = fastExpHalf(_mm_cvtps_pd(y));
    const __m128d hi = fastExpHalf(_mm_cvtps_pd(_mm_movehl_ps(y, y)));
    return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
  }
};

}  // namespace

ColumnKernelSet sse2ColumnKernels() { return makeColumnKernels<Sse2>("sse2"); }
