// Profile kernels for AVX-512F: sixteen residues per vector. Only AVX-512F
// instructions (no DQ/VL), no FMA: the build adds -mavx512f -mno-fma.
#include <immintrin.h>

#include "profile_kernel_body.h"

namespace {

// Flags are bit masks, one bit per lane, so they combine and compare as integers. Unlike the
// narrower sets it has no loadu or transposeD, and no chain kernel is installed for it.
struct Avx512 {
  using F = __m512;
  using D = __m512d;
  using MD = __mmask8;
  using MF = __mmask16;
  static constexpr unsigned W = 16;

  static F set1(float v) { return _mm512_set1_ps(v); }
  static F load(const float* p) { return _mm512_load_ps(p); }
  static void store(float* p, F v) { _mm512_store_ps(p, v); }
  static F add(F a, F b) { return _mm512_add_ps(a, b); }
  static F sub(F a, F b) { return _mm512_sub_ps(a, b); }
  static F mul(F a, F b) { return _mm512_mul_ps(a, b); }
  static F div(F a, F b) { return _mm512_div_ps(a, b); }
  static F sqrt(F a) { return _mm512_sqrt_ps(a); }
  static F neg(F a) {
    // The float form of xor belongs to AVX-512DQ, so the sign bit is flipped as an integer; 0
    // becomes -0.
    return _mm512_castsi512_ps(
        _mm512_xor_epi32(_mm512_castps_si512(a), _mm512_set1_epi32(static_cast<int>(0x80000000u))));
  }
  static F narrow(D lo, D hi) {
    // Inserting eight floats belongs to AVX-512DQ, so the halves pass through double casts, which
    // change no bits. The cast to 512 bits leaves the upper half undefined until hi fills it.
    const __m512d low = _mm512_castps_pd(_mm512_castps256_ps512(_mm512_cvtpd_ps(lo)));
    return _mm512_castpd_ps(_mm512_insertf64x4(low, _mm256_castps_pd(_mm512_cvtpd_ps(hi)), 1));
  }
  static F selectF(MF m, F a, F b) { return _mm512_mask_blend_ps(m, b, a); }
  static MF maskF(const int32_t* flags) {
    return _mm512_cmpneq_epi32_mask(_mm512_load_si512(flags), _mm512_setzero_si512());
  }

  static D set1d(double v) { return _mm512_set1_pd(v); }
  static D loadd(const double* p) { return _mm512_load_pd(p); }
  static void stored(double* p, D v) { _mm512_store_pd(p, v); }
  static D addd(D a, D b) { return _mm512_add_pd(a, b); }
  static D subd(D a, D b) { return _mm512_sub_pd(a, b); }
  static D muld(D a, D b) { return _mm512_mul_pd(a, b); }
  static D lo(F a) { return _mm512_cvtps_pd(_mm512_castps512_ps256(a)); }
  static D hi(F a) { return _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(a), 1))); }
  static D roundF(D a) { return _mm512_cvtps_pd(_mm512_cvtpd_ps(a)); }
  // The truncated t as a double's high word (NaN and out of range give
  // INT32_MIN, as the scalar conversion does), 0 where t < 0.
  static D fastExpBits(D t) {
    const __m512i bits = _mm512_slli_epi64(_mm512_cvtepu32_epi64(_mm512_cvttpd_epi32(t)), 32);
    const __mmask8 negative = _mm512_cmp_pd_mask(t, _mm512_setzero_pd(), _CMP_LT_OQ);
    // A set bit keeps its lane, so the negative mask is inverted, and the cast cuts the promoted
    // int back to eight bits. NaN compares false and keeps its INT32_MIN word, which reads as -0.
    return _mm512_maskz_mov_pd(static_cast<__mmask8>(~negative), _mm512_castsi512_pd(bits));
  }
  // 2^k for sum = k + 0x1.8p52.
  static D scale2k(D sum) {
    const __m512i k = _mm512_sub_epi64(_mm512_castpd_si512(sum), _mm512_castpd_si512(_mm512_set1_pd(0x1.8p52)));
    // Holds while k + 1023 stays within 1 ... 2046. In the laplace kernel y = -105 gives k = -151
    // and an exponent field of 872; lanes below that are replaced by 0 afterwards.
    return _mm512_castsi512_pd(_mm512_slli_epi64(_mm512_add_epi64(k, _mm512_set1_epi64(1023)), 52));
  }
  static MD ltd(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
  static MD neqd(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_NEQ_UQ); }
  static D selectD(MD m, D a, D b) { return _mm512_mask_blend_pd(m, b, a); }
  static MD maskD(const int64_t* flags) {
    return _mm512_cmpneq_epi64_mask(_mm512_load_si512(flags), _mm512_setzero_si512());
  }
  static MD orM(MD a, MD b) { return static_cast<MD>(a | b); }
  static MD andM(MD a, MD b) { return static_cast<MD>(a & b); }
  static bool anyM(MD a) { return a != 0; }
  static bool allM(MD a) { return a == 0xff; }
};

}  // namespace

// Both profileChain entries stay nullptr, so computeProfileOn runs the block kernels, 16 * 4 = 64
// residues a call.
ProfileKernelSet avx512ProfileKernels() { return makeProfileKernelSet<Avx512>("avx512"); }
