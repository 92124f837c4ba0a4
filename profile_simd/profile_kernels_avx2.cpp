// Profile kernels for AVX2: eight residues per vector. No FMA: the build adds
// -mavx2 -mno-fma for this source only.
#include <immintrin.h>

#include "profile_kernel_body.h"
#include "profile_symmetric_body.h"

namespace {

// Flags are whole vectors whose lanes are all ones or all zeros, so plain bitwise operations
// combine them, while blendv and movemask look only at each lane's sign bit.
struct Avx2 {
  using F = __m256;
  using D = __m256d;
  using MD = __m256d;
  using MF = __m256;
  static constexpr unsigned W = 8;

  static F set1(float v) { return _mm256_set1_ps(v); }
  static F load(const float* p) { return _mm256_load_ps(p); }
  static F loadu(const float* p) { return _mm256_loadu_ps(p); }
  static void store(float* p, F v) { _mm256_store_ps(p, v); }
  static F add(F a, F b) { return _mm256_add_ps(a, b); }
  static F sub(F a, F b) { return _mm256_sub_ps(a, b); }
  static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
  static F div(F a, F b) { return _mm256_div_ps(a, b); }
  static F sqrt(F a) { return _mm256_sqrt_ps(a); }
  static F neg(F a) { return _mm256_xor_ps(a, _mm256_set1_ps(-0.0f)); }
  static F narrow(D lo, D hi) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(lo)), _mm256_cvtpd_ps(hi), 1);
  }
  static F selectF(MF m, F a, F b) { return _mm256_blendv_ps(b, a, m); }
  // The load moves bits unchanged, so a flag of -1 arrives as an all-ones lane; flags must be
  // 32-byte aligned.
  static MF maskF(const int32_t* flags) { return _mm256_load_ps(reinterpret_cast<const float*>(flags)); }

  static D set1d(double v) { return _mm256_set1_pd(v); }
  static D loadd(const double* p) { return _mm256_load_pd(p); }
  static void stored(double* p, D v) { _mm256_store_pd(p, v); }
  static D addd(D a, D b) { return _mm256_add_pd(a, b); }
  static D subd(D a, D b) { return _mm256_sub_pd(a, b); }
  static D muld(D a, D b) { return _mm256_mul_pd(a, b); }
  static D lo(F a) { return _mm256_cvtps_pd(_mm256_castps256_ps128(a)); }
  static D hi(F a) { return _mm256_cvtps_pd(_mm256_extractf128_ps(a, 1)); }
  // Keeps a double sum equal to the plain code's float sum: 16777216 + 1 is exact in double and
  // comes back as 16777216.
  static D roundF(D a) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(a)); }
  // The truncated t as a double's high word (NaN and out of range give
  // INT32_MIN, as the scalar conversion does), 0 where t < 0.
  static D fastExpBits(D t) {
    // Widening without sign and shifting leaves the low word 0. For y = 0, t is 1072632447, or
    // 0x3FEF127F, and the double reads about 0.971.
    const __m256i bits = _mm256_slli_epi64(_mm256_cvtepu32_epi64(_mm256_cvttpd_epi32(t)), 32);
    return _mm256_andnot_pd(_mm256_cmp_pd(t, _mm256_setzero_pd(), _CMP_LT_OQ), _mm256_castsi256_pd(bits));
  }
  // 2^k for sum = k + 0x1.8p52.
  static D scale2k(D sum) {
    // Doubles from 2^52 to 2^53 are one apart, so the difference of the bit patterns is k itself.
    // With k = -3 the exponent field becomes 1020, which is 0.125.
    const __m256i k = _mm256_sub_epi64(_mm256_castpd_si256(sum), _mm256_castpd_si256(_mm256_set1_pd(0x1.8p52)));
    return _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_add_epi64(k, _mm256_set1_epi64x(1023)), 52));
  }
  static MD ltd(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
  static MD neqd(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_NEQ_UQ); }
  static D selectD(MD m, D a, D b) { return _mm256_blendv_pd(b, a, m); }
  static MD maskD(const int64_t* flags) { return _mm256_load_pd(reinterpret_cast<const double*>(flags)); }
  static MD orM(MD a, MD b) { return _mm256_or_pd(a, b); }
  static MD andM(MD a, MD b) { return _mm256_and_pd(a, b); }
  static bool anyM(MD a) { return _mm256_movemask_pd(a) != 0; }
  static bool allM(MD a) { return _mm256_movemask_pd(a) == 0xf; }
  // Transposes four vectors of four doubles in place. The unpacks pair elements inside each
  // 128-bit half, then the permutes join low halves (0x20) or high halves (0x31); a to d are
  // complete before v is overwritten.
  static void transposeD(D* v) {
    const D a = _mm256_unpacklo_pd(v[0], v[1]), b = _mm256_unpackhi_pd(v[0], v[1]);
    const D c = _mm256_unpacklo_pd(v[2], v[3]), d = _mm256_unpackhi_pd(v[2], v[3]);
    v[0] = _mm256_permute2f128_pd(a, c, 0x20);
    v[1] = _mm256_permute2f128_pd(b, d, 0x20);
    v[2] = _mm256_permute2f128_pd(a, c, 0x31);
    v[3] = _mm256_permute2f128_pd(b, d, 0x31);
  }
};

}  // namespace

// The chain kernels replace the nullptr entries that makeProfileKernelSet leaves, at index dim -
// 1.
ProfileKernelSet avx2ProfileKernels() {
  ProfileKernelSet set = makeProfileKernelSet<Avx2>("avx2");
  set.profileChain[0] = &profileChainSymmetric<Avx2, 1>;
  set.profileChain[1] = &profileChainSymmetric<Avx2, 2>;
  return set;
}
