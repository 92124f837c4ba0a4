// TM-score dynamic programming for AVX2: eight cells per vector. The build
// adds -mavx2 -mno-fma.
#include <immintrin.h>

#include "tm_kernel_body.h"

namespace {

// The tm_body templates take their vector operations from here. A mask is a whole vector with each
// lane all ones or all zeros, so it works directly in and and blend. Products and sums stay
// separate, because a fused step rounds once and could change the bits.
struct Avx2 {
  using F = __m256;
  using M = __m256;
  static constexpr uint32_t W = 8;
  static F zero() { return _mm256_setzero_ps(); }
  static F set1(float v) { return _mm256_set1_ps(v); }
  static F loadu(const float* p) { return _mm256_loadu_ps(p); }
  static void storeu(float* p, F v) { _mm256_storeu_ps(p, v); }
  static F add(F a, F b) { return _mm256_add_ps(a, b); }
  static F sub(F a, F b) { return _mm256_sub_ps(a, b); }
  static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
  static F max(F a, F b) { return _mm256_max_ps(a, b); }
  static M gt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
  static M ge(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
  static M eq(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
  static F select(M m, F a, F b) { return _mm256_blendv_ps(b, a, m); }
  static F andMask(M m, F a) { return _mm256_and_ps(m, a); }
  // NaN fails the ordered compare and becomes 0, as in the last line of tmScoreTerm.
  static F keepNonNegative(F s) { return _mm256_and_ps(_mm256_cmp_ps(s, _mm256_setzero_ps(), _CMP_GE_OQ), s); }
  template <int k>
  static F shiftUp(F a) {
    // With k = 2 the indices are -2, -1, 0 to 5. The clamp lifts the negative ones to 0, and the
    // blend mask 3 then zeroes lanes 0 and 1.
    const __m256i idx = _mm256_setr_epi32(0 - k, 1 - k, 2 - k, 3 - k, 4 - k, 5 - k, 6 - k, 7 - k);
    const F moved = _mm256_permutevar8x32_ps(a, _mm256_max_epi32(idx, _mm256_setzero_si256()));
    return _mm256_blend_ps(moved, _mm256_setzero_ps(), (1 << k) - 1);
  }
  static F shiftIn(F prev, F cur) {
    const __m256i rotate = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
    // Lane 0 comes from prev's lane 7, lanes 1 to 7 from cur's lanes 0 to 6.
    return _mm256_blend_ps(_mm256_permutevar8x32_ps(cur, rotate), _mm256_permutevar8x32_ps(prev, rotate), 0x01);
  }
  static F reciprocalSeed(F u) {
    return _mm256_castsi256_ps(_mm256_sub_epi32(_mm256_set1_epi32(kTmReciprocalMagic), _mm256_castps_si256(u)));
  }
  // Shifts by 1, 2 and 4 widen each lane's reach to 2, 4 and 8 lanes. The shifted-in zeros compete
  // too, so this is the exact prefix maximum only where no value is below 0.
  static F prefixMax(F a) {
    a = _mm256_max_ps(a, shiftUp<1>(a));
    a = _mm256_max_ps(a, shiftUp<2>(a));
    return _mm256_max_ps(a, shiftUp<4>(a));
  }
  static F broadcastLast(F a) { return _mm256_permutevar8x32_ps(a, _mm256_set1_epi32(7)); }
  static __m256i flag(M m, int bit) { return _mm256_and_si256(_mm256_castps_si256(m), _mm256_set1_epi32(bit)); }
  static void storeMoves(uint8_t* p, M fromB, M fromA, M rowBest, M colBest) {
    const __m256i c = _mm256_or_si256(_mm256_or_si256(flag(fromB, kTmFromGapB), flag(fromA, kTmFromGapA)),
                                      _mm256_or_si256(flag(rowBest, kTmRowBest), flag(colBest, kTmColumnBest)));
    // Packing the two 128-bit halves keeps the column order, and exactly eight bytes are written.
    const __m128i h = _mm_packs_epi32(_mm256_castsi256_si128(c), _mm256_extracti128_si256(c, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(h, h));
  }
};

}  // namespace

TmKernelSet avx2TmKernels() { return {"avx2", &tm_body::align<Avx2>, &tm_body::look<Avx2>, &tm_body::lookBatch<Avx2>}; }
