#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "fast_exp.h"
#include "profile_fixtures.h"
#include "simd_dispatch.h"

namespace {

class VectorFastExp : public ::testing::TestWithParam<SimdLevel> {
 protected:
  void SetUp() override {
    kernels = kernelsFor(GetParam());
    if (kernels == nullptr) GTEST_SKIP() << "this CPU does not run " << simdLevelName(GetParam());
  }
  // Every value through the lanes, by the kernels' mix of the two forms and
  // by the exact form alone, must give the scalar narrowed result.
  void expectSameAsScalar(const std::vector<float>& y) {
    std::vector<float> mixed(y.size()), exact(y.size());
    kernels->fastExpNarrow(y.data(), mixed.data(), static_cast<uint32_t>(y.size()));
    kernels->fastExpExact(y.data(), exact.data(), static_cast<uint32_t>(y.size()));
    for (size_t k = 0; k < y.size(); ++k) {
      const float expected = static_cast<float>(fastExpPure(static_cast<double>(y[k])));
      ASSERT_EQ(bitsOf(mixed[k]), bitsOf(expected)) << "y=" << y[k] << " bits " << std::hex << bitsOf(y[k]);
      ASSERT_EQ(bitsOf(exact[k]), bitsOf(expected)) << "exact form, y=" << y[k];
    }
  }
  const KernelSet* kernels = nullptr;
};

float fromBits(uint32_t bits) {
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

}  // namespace

TEST_P(VectorFastExp, SpecialValuesOneLaneAtATime) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> specials = {
      0.0f, -0.0f, -1.0f, -0.96f, -10.0f,                       // reference values
      nan, -nan, -inf, inf,                                     // NaN gives -0, -inf gives 0
      -1e-45f, -1e-40f, -1.17549435e-38f,                       // subnormal and tiny y
      -87.33f, -87.34f, -88.0f, -100.0f, -103.97f, -103.98f,    // m normal, subnormal, zero
      -709.04f, -709.05f, -709.0493f, -800.0f, -3.4e38f,        // t around 0 and below
      1.0f, 100.0f, 700.0f,                                     // y > 0 (not met by the aligners)
  };
  // Each special value alone among ordinary ones, in every lane position.
  for (float s : specials)
    for (unsigned pos = 0; pos < kernels->lanes; ++pos) {
      std::vector<float> y(kernels->lanes, -0.5f);
      y[pos] = s;
      expectSameAsScalar(y);
    }
  expectSameAsScalar(specials);  // mixed within one vector, odd tail
}

TEST_P(VectorFastExp, SweepOfNegativeFloats) {
  // Every 251st bit pattern from -0 to -inf: all exponents, all regimes.
  std::vector<float> y;
  for (uint64_t bits = 0x80000000u; bits <= 0xff800000u; bits += 251)
    y.push_back(fromBits(static_cast<uint32_t>(bits)));
  expectSameAsScalar(y);
}

TEST_P(VectorFastExp, SweepOfPositiveFloatsUpTo709) {
  // Not met by the aligners (y = -(nu * D) <= 0), but the form is exact there
  // too, including the overflow to infinity near 88.7.
  std::vector<float> y;
  for (uint32_t bits = 0; fromBits(bits) < 709.0f; bits += 251) y.push_back(fromBits(bits));
  expectSameAsScalar(y);
}

TEST_P(VectorFastExp, DenseAroundTheSubnormalAndZeroEdges) {
  // The narrowing turns subnormal near -87.3 and rounds to zero near -103.9.
  std::vector<float> y;
  for (float edge : {-87.336f, -103.972f, -709.0494f})
    for (float v = edge - 0.01f, step = std::fabs(edge) * 1e-7f; v < edge + 0.01f; v += step) y.push_back(v);
  expectSameAsScalar(y);
}

INSTANTIATE_TEST_SUITE_P(AllSets, VectorFastExp,
                         ::testing::Values(SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512),
                         [](const auto& info) { return simdLevelName(info.param); });
