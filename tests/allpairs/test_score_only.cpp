/*
 * Checks the scores that nw and sw return against known values, edge cases and full-matrix
 * evaluations. The small tests go through nwOf and swOf, which score two whole vectors from offset
 * zero; the later ones call the aligners directly, to place both slices in one block or to hand in
 * the row buffer themselves. Most comparisons are exact, so a change in the order of float
 * operations can fail them even when the result is numerically close.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "ava_fixtures.h"
#include "divide_by_avg.h"
#include "score_only.h"
#include "scoring.h"

namespace {

// Lengths are passed in residues, not floats: 18 values at dim 2 are 9 residues. Nothing is
// normalised here, so the aligner sees the values exactly as the test wrote them.
float nwOf(uint32_t dim, const std::vector<float>& a, const std::vector<float>& b) {
  return nw(dim, a.data(), b.data(), 0, static_cast<uint32_t>(a.size() / dim), 0,
            static_cast<int32_t>(b.size() / dim), globalNu(dim));
}

float swOf(uint32_t dim, const std::vector<float>& a, const std::vector<float>& b) {
  return sw(dim, a.data(), b.data(), 0, static_cast<uint32_t>(a.size() / dim), 0,
            static_cast<int32_t>(b.size() / dim), localNu(dim), localGap(dim));
}

// Values swing between 1 and 5, so none is zero or negative, and neighbouring ones differ, which
// gives the aligners a profile with some shape.
std::vector<float> ramp(uint32_t residues, uint32_t dim) {
  std::vector<float> v(static_cast<size_t>(residues) * dim);
  for (size_t t = 0; t < v.size(); ++t) v[t] = 3.0f + std::sin(0.7f * static_cast<float>(t)) * 2.0f;
  return v;
}

struct RealPair {
  const char* a;
  const char* b;
};

}  // namespace

TEST(ScoreOnly, IdenticalSlicesScoreTheFastExpValueGlobalAndLMinusOneLocal) {
  for (uint32_t dim : {1u, 2u})
    for (uint32_t L : {2u, 3u, 17u, 250u}) {
      const std::vector<float> p = ramp(L, dim);
      float sum = 0.0f;
      // The expected sum is built by repeated float addition, because (L - 1) times the constant
      // could round differently and break the exact comparison. L = 3 adds the constant twice and
      // divides by 2.
      for (uint32_t s = 1; s < L; ++s) sum = 0.9710078239440918f + sum;
      const float expected = sum / static_cast<float>(L - 1);
      EXPECT_EQ(nwOf(dim, p, p), expected) << "dim " << dim << " L " << L;
      EXPECT_NEAR(nwOf(dim, p, p), 0.9710078239440918, 1e-5);
      // Each of the L - 1 matched steps adds exactly 1 here, so L = 17 must give 16 with no
      // rounding error.
      EXPECT_EQ(swOf(dim, p, p), static_cast<float>(L - 1)) << "dim " << dim << " L " << L;
    }
}

TEST(ScoreOnly, WorkedSingleCell) {
  // D = 4: global m = 0.38925695419311523 over sqrt(1 x 1); the local cell is 0.
  const std::vector<float> a{0.0f, 1.0f}, b{0.0f, 2.0f};
  EXPECT_EQ(nwOf(1, a, b), 0.38925695419311523f);
  EXPECT_EQ(swOf(1, a, b), 0.0f);
}

TEST(ScoreOnly, SlicesOfFewerThanTwoResiduesScoreZero) {
  // At dim 2 the two values of one make a single residue, and none has no residues at all. Both
  // are tried as either slice, since the two lengths reach the aligner as separate arguments.
  const std::vector<float> one{2.5f, 1.0f}, many = ramp(9, 2), none{};
  for (const auto* shortOne : {&one, &none}) {
    EXPECT_EQ(nwOf(2, *shortOne, many), 0.0f);
    EXPECT_EQ(nwOf(2, many, *shortOne), 0.0f);
    EXPECT_EQ(swOf(2, *shortOne, many), 0.0f);
    EXPECT_EQ(swOf(2, many, *shortOne), 0.0f);
  }
  EXPECT_EQ(nwOf(2, one, one), 0.0f);
}

TEST(ScoreOnly, AllCandidatesNegativeGivesZeroLocal) {
  // Every distance is large, so every match is negative and no cell rises.
  std::vector<float> a(12, 0.0f), b(12);
  // At dim 1 the index is the residue, so b jumps by 40 at every step while a stays flat.
  for (size_t t = 0; t < b.size(); ++t) b[t] = (t % 2) ? 40.0f : 0.0f;
  EXPECT_EQ(swOf(1, a, b), 0.0f);
}

TEST(ScoreOnly, NotANumberNeverBecomesTheLocalScore) {
  std::vector<float> a = ramp(20, 1), b = a;
  // The two profiles are equal except at this residue, so good matches remain on both sides of it.
  // The score must therefore stay above zero, not merely avoid NaN.
  a[7] = std::numeric_limits<float>::quiet_NaN();
  const float s = swOf(1, a, b);
  EXPECT_FALSE(std::isnan(s));
  EXPECT_GT(s, 0.0f);
}

// Real profiles: the one-row aligners equal a full-matrix evaluation bit for
// bit, both slices taken at offsets inside one shared block, and swapping
// the slices changes nothing.
TEST(ScoreOnly, MatchesFullMatrixOnRealProfilesAndIsSymmetric) {
  const RealPair pairs[] = {{"bpti.pdb", "1hpv.pdb"}, {"1sp1.pdb", "1sp2.pdb"}, {"3znf.pdb", "3al1.pdb"},
                            {"1hpv.pdb", "1hpv.pdb"}, {"3al1.pdb", "bpti.pdb"}};
  for (uint32_t dim : {1u, 2u})
    for (const RealPair& pair : pairs) {
      // Profiles are loaded afresh for each pair because divideByAvg changes them in place. A
      // structure paired with itself also gets two separate copies, each normalised once.
      std::vector<float> pa = pdbProfile(examplePdb(pair.a), dim);
      std::vector<float> pb = pdbProfile(examplePdb(pair.b), dim);
      const uint32_t la = static_cast<uint32_t>(pa.size() / dim), lb = static_cast<uint32_t>(pb.size() / dim);
      // Shorter slices score zero, which would make the comparisons below hold without testing
      // anything.
      ASSERT_GT(la, 1u);
      ASSERT_GT(lb, 1u);
      // Normalised as the local method sees them; the global one takes any values.
      divideByAvg(dim, pa.data(), 0, la);
      divideByAvg(dim, pb.data(), 0, lb);
      // Shared block: 3 residues of padding, then b, then a.
      std::vector<float> block(3 * dim, 99.0f);
      // Offsets count floats, not residues: at dim 2 the padding puts b at 6, and a then starts at
      // 6 + 2 * lb. An aligner that mixed up the units would read padding or the wrong profile.
      const uint32_t offB = static_cast<uint32_t>(block.size());
      block.insert(block.end(), pb.begin(), pb.end());
      const uint32_t offA = static_cast<uint32_t>(block.size());
      block.insert(block.end(), pa.begin(), pa.end());
      // Taken only after the last insert, since growing the vector can move its storage.
      const float* v = block.data();
      SCOPED_TRACE(std::string(pair.a) + " / " + pair.b + " dim " + std::to_string(dim));

      const float g = nw(dim, v, v, offA, la, offB, static_cast<int32_t>(lb), globalNu(dim));
      EXPECT_EQ(g, fullMatrixGlobal(dim, pa.data(), la, pb.data(), lb, globalNu(dim)));
      // Offset and length have to be swapped together, so that each length stays with its own
      // slice.
      EXPECT_EQ(g, nw(dim, v, v, offB, lb, offA, static_cast<int32_t>(la), globalNu(dim)));

      const float l = sw(dim, v, v, offA, la, offB, static_cast<int32_t>(lb), localNu(dim), localGap(dim));
      EXPECT_EQ(l, fullMatrixLocal(dim, pa.data(), la, pb.data(), lb, localNu(dim), localGap(dim)));
      EXPECT_EQ(l, sw(dim, v, v, offB, lb, offA, static_cast<int32_t>(la), localNu(dim), localGap(dim)));
      EXPECT_GT(l, 0.0f);
    }
}

TEST(ScoreOnly, ReusedRowGivesTheSameScores) {
  const std::vector<float> a = pdbProfile(examplePdb("bpti.pdb"), 2), b = pdbProfile(examplePdb("1sp1.pdb"), 2);
  const uint32_t la = static_cast<uint32_t>(a.size() / 2);
  const int32_t lb = static_cast<int32_t>(b.size() / 2);
  // The row needs one float per residue of b. If an aligner read an entry before setting it, the
  // 123 would leak into the score and differ from the call without a row.
  std::vector<float> row(static_cast<size_t>(lb), 123.0f);  // stale contents from an earlier pair
  EXPECT_EQ(nwRow(2, a.data(), b.data(), 0, la, 0, lb, globalNu(2), row.data()),
            nw(2, a.data(), b.data(), 0, la, 0, lb, globalNu(2)));
  // The same buffer goes in again, now holding whatever nwRow left there. The profiles are not
  // normalised for the local method, which is fine because both calls get the same input.
  EXPECT_EQ(swRow(2, a.data(), b.data(), 0, la, 0, lb, localNu(2), localGap(2), row.data()),
            sw(2, a.data(), b.data(), 0, la, 0, lb, localNu(2), localGap(2)));
}
