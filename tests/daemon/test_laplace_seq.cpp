/*
 * Checks laplaceSeq, which turns residue coordinates into two values per residue, on tiny chains
 * whose result can be worked out by hand and on three example proteins. For the proteins
 * computeProfile serves as the reference, within a tolerance. Most calls go through
 * profileWithGuard, which also checks that nothing is written behind the output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

#include "laplace_seq.h"
#include "chain_of_file.h"
#include "profile.h"

namespace {

// The profiles expected here are zero or positive, so this value left in place means that nothing
// was written there.
constexpr float kSentinel = -12345.0f;

std::vector<float> flatten(const std::vector<_point>& points) {
  std::vector<float> xyz;
  for (const _point& p : points) {
    xyz.push_back(p.x);
    xyz.push_back(p.y);
    xyz.push_back(p.z);
  }
  return xyz;
}

std::vector<_point> exampleChain(const char* name) { return pointsOfFile(std::string(QEL_EXAMPLES_DIR) + "/" + name); }

// Runs laplaceSeq on n residues into an output with two sentinels behind it.
std::vector<float> profileWithGuard(const std::vector<float>& xyz) {
  const uint32_t n = static_cast<uint32_t>(xyz.size() / 3);
  // For 3 residues this is 8 floats: 6 for the profile and 2 guards, which are cut off again
  // before returning.
  std::vector<float> out(2 * n + 2, kSentinel);
  EXPECT_TRUE(laplaceSeq(xyz.data(), n, out.data()));
  EXPECT_EQ(out[2 * n], kSentinel);
  EXPECT_EQ(out[2 * n + 1], kSentinel);
  out.resize(2 * n);
  return out;
}

}  // namespace

TEST(LaplaceSeq, NoResiduesWritesNothing) {
  const float xyz[3] = {1.0f, 2.0f, 3.0f};
  float out[2] = {kSentinel, kSentinel};
  EXPECT_TRUE(laplaceSeq(xyz, 0, out));
  EXPECT_EQ(out[0], kSentinel);
  EXPECT_EQ(out[1], kSentinel);
}

TEST(LaplaceSeq, ResiduesWithoutPartnersGetZero) {
  const std::vector<float> chain = {0.0f, 0.0f, 0.0f, 3.8f, 0.0f, 0.0f, 5.0f, 3.1f, 0.5f};
  for (size_t n = 1; n <= 2; ++n) {
    const std::vector<float> out = profileWithGuard(std::vector<float>(chain.begin(), chain.begin() + 3 * n));
    for (float v : out) EXPECT_EQ(v, 0.0f) << n;
  }
  // Three residues: the ends are each other's only partner, so the centroid
  // is the other end and the value is their distance; the middle has none.
  const std::vector<float> out = profileWithGuard(chain);
  // The ends lie sqrt(25 + 9.61 + 0.25), about 5.90, apart.
  const float ends = std::sqrt(5.0f * 5.0f + 3.1f * 3.1f + 0.5f * 0.5f);
  for (int m = 0; m < 2; ++m) {
    EXPECT_NEAR(out[0 + m], ends, 1e-5f);
    EXPECT_EQ(out[2 + m], 0.0f);
    EXPECT_NEAR(out[4 + m], ends, 1e-5f);
  }
}

TEST(LaplaceSeq, CloseToThePairwiseProfileOfTheSameChain) {
  // The order of the widths fixes the order of the reference columns, which has to match that of
  // laplaceSeq.
  const float widths[2] = {5.0f, 14.5f};
  for (const char* name : {"1hpv.pdb", "1sp1.pdb", "bpti.pdb"}) {
    const std::vector<_point> points = exampleChain(name);
    // An empty chain would pass the residue loop unchecked.
    ASSERT_GT(points.size(), 20u) << name;
    const uint32_t n = static_cast<uint32_t>(points.size());
    std::vector<float> reference(2 * n);
    computeProfile(points.data(), n, 2, widths, reference.data());
    const std::vector<float> out = profileWithGuard(flatten(points));
    float widthGap = 0.0f;
    for (uint32_t i = 0; i < n; ++i) {
      for (int m = 0; m < 2; ++m) {
        const float want = reference[2 * i + m];
        // The tolerance is 3 percent plus 0.05, so a reference of 10 allows 0.35 either way.
        EXPECT_NEAR(out[2 * i + m], want, 0.03f * want + 0.05f) << name << " residue " << i << " width " << m;
      }
      widthGap = std::max(widthGap, std::fabs(reference[2 * i] - reference[2 * i + 1]));
    }
    // The two columns differ far more than the tolerance, so swapped columns fail.
    EXPECT_GT(widthGap, 2.0f) << name;
  }
}
