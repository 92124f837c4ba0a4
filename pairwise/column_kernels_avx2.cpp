// Column kernels for AVX2: eight rows per vector. No FMA: the build adds
// -mavx2 -mno-fma for this source only.
#include <immintrin.h>

#include "column_kernel_body.h"

namespace {

struct Avx2 {
  using F = __m256;
  static constexpr uint32_t W = 8;
  static F zero() { return _mm256_setzero_ps(); }
  static F set1(float v) { return _mm256_set1_ps(v); }
  static F loadu(const float* p) { return _mm256_loadu_ps(p); }
  static void storeu(float* p, F v) { _mm256_storeu_ps(p, v); }
  static F add(F a, F b) { return _mm256_add_ps(a, b); }
  static F sub(F a, F b) { return _mm256_sub_ps(a, b); }
  static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
  static F absv(F a) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a); }
  static F neg(F a) { return _mm256_xor_ps(a, _mm256_set1_ps(-0.0f)); }
  static void storeF(float* p, F v) { _mm256_store_ps(p, v); }
  static F cmpgt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
  static F sel(F mask, F a, F b) { return _mm256_blendv_ps(b, a, mask); }
  static F andv(F a, F b) { return _mm256_and_ps(a, b); }
  static F orv(F a, F b) { return _mm256_or_ps(a, b); }
  // [x, v0, v1, ..., v6]
  static F shiftIn(F v, float x) {
    const F moved = _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6));
    return _mm256_blend_ps(moved, _mm256_set1_ps(x), 1);
  }

  using I = __m256i;
  static I iset1(int32_t v) { return _mm256_set1_epi32(v); }
  static I isub(I a, I b) { return _mm256_sub_epi32(a, b); }
  static I icmpgt(I a, I b) { return _mm256_cmpgt_epi32(a, b); }
  static I laneIndex() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
  static F asF(I v) { return _mm256_castsi256_ps(v); }
  static I asI(F v) { return _mm256_castps_si256(v); }
  static void storeI(int32_t* p, I v) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }
  // The low byte of every lane (values 0..7), lane k in byte k.
  static uint64_t packCodes(I v) {
    const I bytes = _mm256_packus_epi16(_mm256_packs_epi32(v, v), v);
    const uint32_t low = static_cast<uint32_t>(_mm256_cvtsi256_si32(bytes));
    const uint32_t high = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1)));
    return low | static_cast<uint64_t>(high) << 32;
  }
  static float lastLane(F v) {
    const __m128 h = _mm256_extractf128_ps(v, 1);
    return _mm_cvtss_f32(_mm_shuffle_ps(h, h, 3));
  }

  // Half of fastExpPure: t = c * y + k in double, 0 where t < 0, else the
  // truncated t (INT32_MIN for NaN or out of range) as the high word.
  static __m256d fastExpHalf(__m256d y) {
    const __m256d t = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(1512775.3951951857), y),
                                    _mm256_set1_pd(1072632447.0));
    const __m256i bits = _mm256_slli_epi64(_mm256_cvtepu32_epi64(_mm256_cvttpd_epi32(t)), 32);
    return _mm256_andnot_pd(_mm256_cmp_pd(t, _mm256_setzero_pd(), _CMP_LT_OQ), _mm256_castsi256_pd(bits));
  }
  // (float)fastExpPure((double)y) per lane.
  static F fastExpNarrow(F y) {
    const __m256d lo = fastExpHalf(_mm256_cvtps_pd(_mm256_castps256_ps128(y)));
    const __m256d hi = fastExpHalf(_mm256_cvtps_pd(_mm256_extractf128_ps(y, 1)));
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(lo)), _mm256_cvtpd_ps(hi), 1);
  }
};

}  // namespace

ColumnKernelSet avx2ColumnKernels() { return makeColumnKernels<Avx2>("avx2"); }
