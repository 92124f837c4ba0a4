// Profile kernels for the SSE2 baseline of x86-64: four residues per vector.
#include <emmintrin.h>

#include "profile_kernel_body.h"
#include "profile_symmetric_body.h"

namespace {

// SSE2 has no blend instruction, so both selects are built from and, andnot and or.
struct Sse2 {
  using F = __m128;
  using D = __m128d;
  using MD = __m128d;
  using MF = __m128;
  static constexpr unsigned W = 4;

  static F set1(float v) { return _mm_set1_ps(v); }
  static F load(const float* p) { return _mm_load_ps(p); }
  static F loadu(const float* p) { return _mm_loadu_ps(p); }
  static void store(float* p, F v) { _mm_store_ps(p, v); }
  static F add(F a, F b) { return _mm_add_ps(a, b); }
  static F sub(F a, F b) { return _mm_sub_ps(a, b); }
  static F mul(F a, F b) { return _mm_mul_ps(a, b); }
  static F div(F a, F b) { return _mm_div_ps(a, b); }
  static F sqrt(F a) { return _mm_sqrt_ps(a); }
  static F neg(F a) { return _mm_xor_ps(a, _mm_set1_ps(-0.0f)); }
  // Each conversion leaves its two floats in the low half, and movelh puts the pair of hi above
  // that of lo.
  static F narrow(D lo, D hi) { return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)); }
  // Every bit of a flagged lane must be set, as the compares and the -1 flags do; a sign bit alone
  // would mix the bits of a and b.
  static F selectF(MF m, F a, F b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); }
  static MF maskF(const int32_t* flags) { return _mm_load_ps(reinterpret_cast<const float*>(flags)); }

  static D set1d(double v) { return _mm_set1_pd(v); }
  static D loadd(const double* p) { return _mm_load_pd(p); }
  static void stored(double* p, D v) { _mm_store_pd(p, v); }
  static D addd(D a, D b) { return _mm_add_pd(a, b); }
  static D subd(D a, D b) { return _mm_sub_pd(a, b); }
  static D muld(D a, D b) { return _mm_mul_pd(a, b); }
  static D lo(F a) { return _mm_cvtps_pd(a); }
  // The conversion reads the low two floats, so the upper two are moved down first.
  static D hi(F a) { return _mm_cvtps_pd(_mm_movehl_ps(a, a)); }
  static D roundF(D a) { return _mm_cvtps_pd(_mm_cvtpd_ps(a)); }
  // The truncated t as a double's high word (NaN and out of range give
  // INT32_MIN, as the scalar conversion does), 0 where t < 0.
  static D fastExpBits(D t) {
    // Interleaving with zeros gives the words 0, t0, 0, t1, which puts each truncated t in the
    // high word of its double.
    const __m128i bits = _mm_unpacklo_epi32(_mm_setzero_si128(), _mm_cvttpd_epi32(t));
    // For y below about -709.05 t is negative and its word would set the double's sign bit; the
    // weight becomes 0 instead.
    return _mm_andnot_pd(_mm_cmplt_pd(t, _mm_setzero_pd()), _mm_castsi128_pd(bits));
  }
  // 2^k for sum = k + 0x1.8p52.
  static D scale2k(D sum) {
    const __m128i k = _mm_sub_epi64(_mm_castpd_si128(sum), _mm_castpd_si128(_mm_set1_pd(0x1.8p52)));
    return _mm_castsi128_pd(_mm_slli_epi64(_mm_add_epi64(k, _mm_set1_epi64x(1023)), 52));
  }
  static MD ltd(D a, D b) { return _mm_cmplt_pd(a, b); }
  // True for NaN, while ltd is false for it, so laplaceBlock never takes a NaN argument as nil and
  // sends it to the library exp where the lane is a partner.
  static MD neqd(D a, D b) { return _mm_cmpneq_pd(a, b); }
  static D selectD(MD m, D a, D b) { return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b)); }
  static MD maskD(const int64_t* flags) { return _mm_load_pd(reinterpret_cast<const double*>(flags)); }
  static MD orM(MD a, MD b) { return _mm_or_pd(a, b); }
  static MD andM(MD a, MD b) { return _mm_and_pd(a, b); }
  static bool anyM(MD a) { return _mm_movemask_pd(a) != 0; }
  static bool allM(MD a) { return _mm_movemask_pd(a) == 0x3; }
  static void transposeD(D* v) {
    const D a = _mm_unpacklo_pd(v[0], v[1]);
    // Reads the old v[0], so a is stored only afterwards; the other order would lose the upper
    // element of v[0].
    v[1] = _mm_unpackhi_pd(v[0], v[1]);
    v[0] = a;
  }
};

}  // namespace

ProfileKernelSet sse2ProfileKernels() {
  ProfileKernelSet set = makeProfileKernelSet<Sse2>("sse2");
  set.profileChain[0] = &profileChainSymmetric<Sse2, 1>;
  set.profileChain[1] = &profileChainSymmetric<Sse2, 2>;
  return set;
}
