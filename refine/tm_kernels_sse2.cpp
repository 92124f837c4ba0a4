// TM-score dynamic programming for the SSE2 baseline of x86-64: four cells per vector.
#include <emmintrin.h>

#include "tm_kernel_body.h"

namespace {

// The baseline operations for the tm_body templates, with masks as full vectors of all ones or all
// zeros per lane.
struct Sse2 {
  using F = __m128;
  using M = __m128;
  static constexpr uint32_t W = 4;
  static F zero() { return _mm_setzero_ps(); }
  static F set1(float v) { return _mm_set1_ps(v); }
  static F loadu(const float* p) { return _mm_loadu_ps(p); }
  static void storeu(float* p, F v) { _mm_storeu_ps(p, v); }
  static F add(F a, F b) { return _mm_add_ps(a, b); }
  static F sub(F a, F b) { return _mm_sub_ps(a, b); }
  static F mul(F a, F b) { return _mm_mul_ps(a, b); }
  static F max(F a, F b) { return _mm_max_ps(a, b); }
  static M gt(F a, F b) { return _mm_cmpgt_ps(a, b); }
  static M ge(F a, F b) { return _mm_cmpge_ps(a, b); }
  static M eq(F a, F b) { return _mm_cmpeq_ps(a, b); }
  // SSE2 has no blend instruction, so the two sides are masked and joined; this needs masks that
  // are uniform across a lane.
  static F select(M m, F a, F b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); }
  static F andMask(M m, F a) { return _mm_and_ps(m, a); }
  // NaN compares false and turns into 0, matching tmScoreTerm.
  static F keepNonNegative(F s) { return _mm_and_ps(_mm_cmpge_ps(s, _mm_setzero_ps()), s); }
  template <int k>
  static F shiftUp(F a) {
    // A left shift in bytes moves lanes towards higher indices and fills the low k with zeros.
    return _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(a), 4 * k));
  }
  static F shiftIn(F prev, F cur) {
    // Cur moves up one lane, and prev's lane 3 drops twelve bytes into the free lane 0.
    return _mm_castsi128_ps(
        _mm_or_si128(_mm_slli_si128(_mm_castps_si128(cur), 4), _mm_srli_si128(_mm_castps_si128(prev), 12)));
  }
  static F reciprocalSeed(F u) {
    return _mm_castsi128_ps(_mm_sub_epi32(_mm_set1_epi32(kTmReciprocalMagic), _mm_castps_si128(u)));
  }
  // Two steps cover four lanes. The zeros shifted in compete as well, so the result is exact for
  // values not below 0.
  static F prefixMax(F a) {
    a = _mm_max_ps(a, shiftUp<1>(a));
    return _mm_max_ps(a, shiftUp<2>(a));
  }
  static F broadcastLast(F a) { return _mm_shuffle_ps(a, a, 0xFF); }
  static __m128i flag(M m, int bit) { return _mm_and_si128(_mm_castps_si128(m), _mm_set1_epi32(bit)); }
  static void storeMoves(uint8_t* p, M fromB, M fromA, M rowBest, M colBest) {
    const __m128i c = _mm_or_si128(_mm_or_si128(flag(fromB, kTmFromGapB), flag(fromA, kTmFromGapA)),
                                   _mm_or_si128(flag(rowBest, kTmRowBest), flag(colBest, kTmColumnBest)));
    // Both packs keep column order, so the low four bytes are the four cells; the copy writes just
    // those and needs no alignment.
    const __m128i b = _mm_packus_epi16(_mm_packs_epi32(c, c), c);
    const int32_t v = _mm_cvtsi128_si32(b);
    std::memcpy(p, &v, 4);
  }
};

}  // namespace

TmKernelSet sse2TmKernels() { return {"sse2", &tm_body::align<Sse2>, &tm_body::look<Sse2>, &tm_body::lookBatch<Sse2>}; }
