// TM-score dynamic programming for AVX-512F: sixteen cells per vector. Only
// AVX-512F instructions, no FMA (the build adds -mavx512f, and -mno-fma for GCC).
#include <immintrin.h>

#include "tm_kernel_body.h"

namespace {

// The same operations as the other sets, but a mask is one bit per lane in a 16-bit register. W
// equals kTmPad, so the vector over the last columns of a row ends exactly at the padded length.
struct Avx512 {
  using F = __m512;
  using M = __mmask16;
  static constexpr uint32_t W = 16;
  static F zero() { return _mm512_setzero_ps(); }
  static F set1(float v) { return _mm512_set1_ps(v); }
  static F loadu(const float* p) { return _mm512_loadu_ps(p); }
  static void storeu(float* p, F v) { _mm512_storeu_ps(p, v); }
  static F add(F a, F b) { return _mm512_add_ps(a, b); }
  static F sub(F a, F b) { return _mm512_sub_ps(a, b); }
  static F mul(F a, F b) { return _mm512_mul_ps(a, b); }
  static F max(F a, F b) { return _mm512_max_ps(a, b); }
  static M gt(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_GT_OQ); }
  static M ge(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_GE_OQ); }
  static M eq(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_EQ_OQ); }
  static F select(M m, F a, F b) { return _mm512_mask_blend_ps(m, b, a); }
  // A zeroing move replaces the bitwise and of floats, which needs more than AVX-512F.
  static F andMask(M m, F a) { return _mm512_maskz_mov_ps(m, a); }
  // The ordered compare is false for NaN, so NaN gives 0 as in tmScoreTerm.
  static F keepNonNegative(F s) { return _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(s, _mm512_setzero_ps(), _CMP_GE_OQ), s); }
  template <int k>
  static F shiftUp(F a) {
    const __m512i idx = _mm512_sub_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                         _mm512_set1_epi32(k));
    // The zeroing mask clears the low k lanes, the ones whose index is negative: k = 2 gives
    // 0xFFFC, so lanes 0 and 1 are 0 and lane 2 takes a's lane 0.
    return _mm512_maskz_permutexvar_ps(static_cast<__mmask16>(0xFFFFu << k), idx, a);
  }
  static F shiftIn(F prev, F cur) {
    // Cur sits above prev in the joined 32 lanes. Moving down by 15 leaves prev's lane 15 in lane
    // 0 and cur's lanes 0 to 14 above it.
    return _mm512_castsi512_ps(_mm512_alignr_epi32(_mm512_castps_si512(cur), _mm512_castps_si512(prev), 15));
  }
  static F reciprocalSeed(F u) {
    return _mm512_castsi512_ps(_mm512_sub_epi32(_mm512_set1_epi32(kTmReciprocalMagic), _mm512_castps_si512(u)));
  }
  // Four doubling steps reach all sixteen lanes. Shifted-in zeros take part, so values below 0
  // would not give a true prefix maximum.
  static F prefixMax(F a) {
    a = _mm512_max_ps(a, shiftUp<1>(a));
    a = _mm512_max_ps(a, shiftUp<2>(a));
    a = _mm512_max_ps(a, shiftUp<4>(a));
    return _mm512_max_ps(a, shiftUp<8>(a));
  }
  static F broadcastLast(F a) { return _mm512_permutexvar_ps(_mm512_set1_epi32(15), a); }
  static void storeMoves(uint8_t* p, M fromB, M fromA, M rowBest, M colBest) {
    __m512i c = _mm512_maskz_mov_epi32(fromB, _mm512_set1_epi32(kTmFromGapB));
    c = _mm512_or_si512(c, _mm512_maskz_mov_epi32(fromA, _mm512_set1_epi32(kTmFromGapA)));
    c = _mm512_or_si512(c, _mm512_maskz_mov_epi32(rowBest, _mm512_set1_epi32(kTmRowBest)));
    c = _mm512_or_si512(c, _mm512_maskz_mov_epi32(colBest, _mm512_set1_epi32(kTmColumnBest)));
    // The flags sum to at most 15, so narrowing to a byte loses nothing; sixteen bytes are
    // written.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm512_cvtepi32_epi8(c));
  }
};

}  // namespace

TmKernelSet avx512TmKernels() { return {"avx512", &tm_body::align<Avx512>, &tm_body::look<Avx512>, &tm_body::lookBatch<Avx512>}; }
