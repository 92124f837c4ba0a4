// The vector profiles give the plain code's bits on real and generated
// chains, for every instruction set this CPU runs and any thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "laplace_seq.h"
#include "chain_of_file.h"
#include "profile.h"
#include "profile_dispatch.h"
#include "profile_simd.h"

namespace {

// dim is the number of profile values per point, so an output holds n * dim floats. Entries with
// dim 1 have one width and leave the second at 0.
struct Widths {
  uint32_t dim;
  float w[2];
};
// The widths of the four methods.
const Widths kWidths[] = {{1, {6.1f, 0}}, {1, {5.7f, 0}}, {2, {5.4f, 14.3f}}, {2, {5.0f, 14.5f}}};

// Equal bits, or both NaN (the payload of a NaN is not part of the contract).
bool sameValue(float a, float b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  uint32_t x, y;
  // memcpy reads the bits without breaking the aliasing rules. Comparing bits is stricter than ==:
  // 0.0f and -0.0f compare equal as floats but differ here.
  std::memcpy(&x, &a, 4);
  std::memcpy(&y, &b, 4);
  return x == y;
}

// Lays the points out as x, y, z, x, y, z, so n points give 3 * n floats, the form the laplaceSeq
// calls take.
std::vector<float> flatten(const std::vector<_point>& points) {
  std::vector<float> xyz;
  for (const _point& p : points) xyz.insert(xyz.end(), {p.x, p.y, p.z});
  return xyz;
}

// Each step is a random direction scaled to length 3.8, and the first point is already one step
// from the start. n = 0 gives an empty chain. The caller's generator advances, so the order of
// calls decides which chains a test gets.
std::vector<_point> randomWalk(std::mt19937& rng, uint32_t n) {
  std::normal_distribution<float> step(0.0f, 1.0f);
  std::vector<_point> points;
  _point p{10.0f, -4.0f, 2.5f};
  for (uint32_t i = 0; i < n; ++i) {
    // The three draws are sequenced left to right within one declaration, so a seed gives the same
    // walk each time.
    float dx = step(rng), dy = step(rng), dz = step(rng);
    // The 1e-12f keeps the division finite should all three draws be 0.
    const float scale = 3.8f / std::sqrt(dx * dx + dy * dy + dz * dz + 1e-12f);
    p = {p.x + dx * scale, p.y + dy * scale, p.z + dz * scale};
    points.push_back(p);
  }
  return points;
}

std::vector<_point> readChain(const std::string& path) { return pointsOfFile(path); }

// Paths come in the order readdir gives them. Names with a leading dot are left out, which also
// drops "." and "..", and a directory that cannot be opened gives an empty list.
std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> paths;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d))
      if (e->d_name[0] != '.') paths.push_back(dir + "/" + e->d_name);
    closedir(d);
  }
  return paths;
}

class ProfileSimd : public ::testing::TestWithParam<SimdLevel> {
 protected:
  void SetUp() override {
    kernels = profileKernelsFor(GetParam());
    // A skip in SetUp keeps the test body from running, so the bodies may use kernels without a
    // null check.
    if (kernels == nullptr) GTEST_SKIP() << "this CPU does not run " << simdName(GetParam());
  }

  // Every method's profile and the query profile, against the plain code
  // (computed once), for each thread count.
  void expectPlainBits(const std::vector<_point>& points, const std::string& label,
                       std::initializer_list<unsigned> threadCounts = {1}) {
    const uint32_t n = static_cast<uint32_t>(points.size());
    for (const Widths& widths : kWidths) {
      // The extra element at the end is compared too, so a kernel that writes one value too many
      // shows up as a changed -7. It also keeps the vector non-empty for n = 0.
      std::vector<float> want(n * widths.dim + 1, -7.0f);
      computeProfilePlain(points.data(), n, widths.dim, widths.w, want.data());
      for (unsigned threads : threadCounts) {
        std::vector<float> got(n * widths.dim + 1, -7.0f);
        computeProfileOn(kernels, threads, points.data(), n, widths.dim, widths.w, got.data());
        // A failed ASSERT returns from this helper only; the calling loop still goes on to its
        // next chain.
        for (size_t v = 0; v < want.size(); ++v)
          ASSERT_TRUE(sameValue(want[v], got[v])) << label << " threads " << threads << " dim " << widths.dim
                                                 << " width " << widths.w[0] << " value " << v << ": " << want[v]
                                                 << " vs " << got[v];
      }
    }
    const std::vector<float> xyz = flatten(points);
    // The query profile has two values per point whatever the method, plus the same guard element.
    std::vector<float> want(2 * n + 1, -7.0f);
    ASSERT_TRUE(laplaceSeqPlain(xyz.data(), n, want.data()));
    for (unsigned threads : threadCounts) {
      std::vector<float> got(2 * n + 1, -7.0f);
      ASSERT_TRUE(laplaceSeqOn(kernels, threads, xyz.data(), n, got.data()));
      for (size_t v = 0; v < want.size(); ++v)
        ASSERT_TRUE(sameValue(want[v], got[v])) << label << " threads " << threads << " query profile value " << v
                                               << ": " << want[v] << " vs " << got[v];
    }
  }

  const ProfileKernelSet* kernels = nullptr;
};

TEST_P(ProfileSimd, RealChainsGiveThePlainBits) {
  std::vector<std::string> paths = filesIn(QEL_EXAMPLES_DIR);
  const std::vector<std::string> globins = filesIn(QEL_SOURCE_DIR "/../shared/pdb-globins/pdb");
  paths.insert(paths.end(), globins.begin(), globins.end());
  // Without this a wrong examples directory would leave nothing to loop over and the test would
  // pass.
  ASSERT_GE(paths.size(), 6u);
  // The globins are optional: a missing directory gives an empty list and only this note.
  if (globins.empty()) std::cout << "note: no globin chains beside the source tree\n";
  for (const std::string& path : paths) {
    const std::vector<_point> points = readChain(path);
    ASSERT_GE(points.size(), 10u) << path;
    expectPlainBits(points, path);
  }
}

TEST_P(ProfileSimd, GeneratedChainsOfEveryShortLengthAndSomeLongOnes) {
  std::mt19937 rng(29);
  // Lengths 0 to 40 leave every remainder for registers of 4, 8 or 16 floats; 33, for example,
  // leaves one value over in all three.
  for (uint32_t n = 0; n <= 40; ++n) expectPlainBits(randomWalk(rng, n), "walk " + std::to_string(n));
  for (uint32_t n : {63u, 150u, 301u}) expectPlainBits(randomWalk(rng, n), "walk " + std::to_string(n));
}

TEST_P(ProfileSimd, DegenerateChainsGiveThePlainBits) {
  std::mt19937 rng(7);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<_point> points;
  };
  std::vector<Case> cases;
  cases.push_back({"all coincident", std::vector<_point>(23, _point{1.5f, -2.0f, 8.0f})});
  std::vector<_point> walk = randomWalk(rng, 37);
  // Points 10 to 19 become copies of 0 to 9, so pairs ten apart in the chain have distance exactly
  // 0.
  for (uint32_t i = 10; i < 20; ++i) walk[i] = walk[i - 10];
  cases.push_back({"coincident non-neighbours", walk});
  walk = randomWalk(rng, 37);
  walk[5] = {500.0f, 0.0f, 0.0f};
  walk[21] = {-3.0e4f, 2.0e4f, 1.0f};
  // The square of 1.0e30 does not fit a float and becomes infinite in float arithmetic.
  walk[33] = {1.0e30f, 0.0f, 0.0f};
  cases.push_back({"far beyond every weight", walk});
  walk = randomWalk(rng, 30);
  // Neighbours differ by about 1e-20 in x, whose square of 1e-40 is subnormal as a float, and z is
  // subnormal itself. This catches kernels that flush such values to zero where the plain code
  // keeps them.
  for (uint32_t i = 0; i < 30; ++i) walk[i] = {1.0e-20f * static_cast<float>(i), 0.0f, 2.0e-39f};
  cases.push_back({"tiny distances", walk});
  walk = randomWalk(rng, 30);
  walk[12].y = nan;
  cases.push_back({"a NaN coordinate", walk});
  walk = randomWalk(rng, 30);
  walk[3].z = inf;
  walk[26].x = -inf;
  cases.push_back({"infinite coordinates", walk});
  walk = randomWalk(rng, 40);
  // The steps shrink from 3.8 to 0.19, so the whole chain is packed closely together.
  for (_point& p : walk) p = {p.x * 0.05f, p.y * 0.05f, p.z * 0.05f};
  cases.push_back({"compact chain", walk});
  for (const Case& c : cases) expectPlainBits(c.points, c.name);
}

TEST_P(ProfileSimd, LongChainsGiveThePlainBitsOnAnyThreadCount) {
  std::mt19937 rng(11);
  const std::vector<_point> points = randomWalk(rng, kThreadedProfileFrom + 77);
  // 0 must be accepted as a thread count as well, and give the same bits as the others.
  expectPlainBits(points, "long chain", {0u, 1u, 2u, 5u});
}

// The laplace weights rest on this bound (checked for every float argument
// by bench/profile_simd/check_exp_bracket; here a sample).
TEST_P(ProfileSimd, ExpApproximationIsWithinItsBound) {
  std::vector<float> y;
  // 0x80000000 is -0.0f, and among negative floats a larger pattern is a more negative number. The
  // loop therefore walks from -0 down towards 0xC2D20000, which is -105, sampling all magnitudes
  // in between.
  for (uint32_t bits = 0x80000000u; bits <= 0xC2D20000u; bits += 7919) {
    float v;
    std::memcpy(&v, &bits, 4);
    y.push_back(v);
  }
  // Steps of 7919 do not land on the last pattern, so the end of the range is added by hand.
  y.push_back(-105.0f);
  std::vector<double> approx(y.size());
  kernels->expApprox(y.data(), approx.data(), static_cast<uint32_t>(y.size()));
  for (size_t k = 0; k < y.size(); ++k) {
    const double want = std::exp(static_cast<double>(y[k]));
    // The bound is relative: the error may be at most 2^-44 of the true value, however small that
    // value is.
    ASSERT_LE(std::fabs(approx[k] - want), 0x1p-44 * want) << y[k];
  }
}

INSTANTIATE_TEST_SUITE_P(AllSets, ProfileSimd,
                         ::testing::Values(SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512),
                         [](const ::testing::TestParamInfo<SimdLevel>& info) {
                           return std::string(simdName(info.param));
                         });

// What the programs call is the checked vector path, with the plain bits.
TEST(ProfileEntryPoints, ComputeProfileAndLaplaceSeqGiveThePlainBits) {
  std::mt19937 rng(3);
  const std::vector<_point> points = randomWalk(rng, 211);
  const uint32_t n = static_cast<uint32_t>(points.size());
  const float widths[2] = {5.0f, 14.5f};
  std::vector<float> want(2 * n), got(2 * n);
  computeProfilePlain(points.data(), n, 2, widths, want.data());
  computeProfile(points.data(), n, 2, widths, got.data());
  // memcmp allows no exception for NaN, unlike sameValue; an ordinary walk is expected to need
  // none.
  EXPECT_EQ(0, std::memcmp(want.data(), got.data(), want.size() * 4));
  const std::vector<float> xyz = flatten(points);
  // Both buffers are reused, since the query profile also has 2 * n values.
  ASSERT_TRUE(laplaceSeqPlain(xyz.data(), n, want.data()));
  ASSERT_TRUE(laplaceSeq(xyz.data(), n, got.data()));
  EXPECT_EQ(0, std::memcmp(want.data(), got.data(), want.size() * 4));
}

}  // namespace
