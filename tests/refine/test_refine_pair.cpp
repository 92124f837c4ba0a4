// Refinement of one pair: exact cases, the order of the chains, bad
// coordinates, agreement with TM-align and TM-score.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>

#include "refine_fixtures.h"
#include "refine_pair.h"
#include "scratch_dir.h"

namespace {

RefineChain prepared(const std::vector<_point>& points) {
  return prepareRefineChain(points.data(), static_cast<uint32_t>(points.size()));
}

RefineResult refineChains(const std::vector<_point>& a, const std::vector<_point>& b,
                          const RefineOptions& options = RefineOptions()) {
  RefineScratch scratch;
  return refinePair(prepared(a), prepared(b), options, scratch);
}

// +1 for a proper rotation, -1 for one that also mirrors. A mirrored fit would superpose a protein
// on its wrong-handed image, so the tests check the sign as well as the size.
double determinant(const Rigid& g) {
  const auto& r = g.r;
  return r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) - r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
         r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
}

bool sameBits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

TEST(RefinePair, RotatedCopyScoresOneWithZeroRmsd) {
  const std::vector<_point> a = fixtureChain("d1asha_");
  const RefineResult r = refineChains(a, rotatedCopy(a));
  EXPECT_NEAR(r.tmByA, 1.0, 1e-9);
  EXPECT_NEAR(r.tmByB, 1.0, 1e-9);
  // Not exactly zero, because the moved coordinates were rounded to float.
  EXPECT_LT(r.rmsd, 1e-3);
  EXPECT_EQ(r.alignedLength, a.size());
  ASSERT_EQ(r.pairs.size(), a.size());
  for (uint32_t k = 0; k < a.size(); ++k) {
    EXPECT_EQ(r.pairs[k].a, k);
    EXPECT_EQ(r.pairs[k].b, k);
  }
  EXPECT_NEAR(determinant(r.superposition), 1.0, 1e-9);
}

TEST(RefinePair, CopyWithoutALoopAlignsTheRestExactly) {
  const std::vector<_point> a = fixtureChain("d1mbaa_");
  // Removes residues 77 to 88, twelve in all.
  const uint32_t from = 77, to = 89;  // a loop between two helices
  std::vector<_point> cut(a.begin(), a.begin() + from);
  cut.insert(cut.end(), a.begin() + to, a.end());
  const RefineResult r = refineChains(a, rotatedCopy(cut));
  ASSERT_EQ(r.pairs.size(), cut.size());
  for (const AlignedPair& p : r.pairs) {
    ASSERT_TRUE(p.a < from || p.a >= to) << p.a;
    // Past the cut the index in b lags by 12: residue 89 of a is residue 77 of the shortened
    // chain.
    EXPECT_EQ(p.b, p.a < from ? p.a : p.a - (to - from));
  }
  // Only the score normalised by the shortened chain can reach 1, since the twelve removed
  // residues of a have no partner.
  EXPECT_NEAR(r.tmByB, 1.0, 1e-6);
  EXPECT_LT(r.rmsd, 1e-3);
}

// The best superposition of a fragment of a chain is found by the fragment
// starts alone, wherever the fragment sits.
TEST(RefinePair, FragmentStartsFindAPieceOfTheChain) {
  const std::vector<_point> a = fixtureChain("d1asha_");
  RefineOptions fragmentsOnly;
  fragmentsOnly.profileStarts = false;
  fragmentsOnly.gaplessStarts = false;
  fragmentsOnly.secondaryStructureStarts = false;
  for (const uint32_t from : {0u, 40u, 100u}) {
    const std::vector<_point> piece(a.begin() + from, a.begin() + from + 45);
    const RefineResult r = refineChains(a, rotatedCopy(piece), fragmentsOnly);
    EXPECT_NEAR(r.tmByB, 1.0, 1e-6) << from;
    EXPECT_EQ(r.start, StartKind::Fragment);
    ASSERT_FALSE(r.pairs.empty());
    EXPECT_EQ(r.pairs.front().a, from);
  }
}

TEST(RefinePair, FewResiduesAndEmptyChainsAreHandled) {
  const std::vector<_point> a = fixtureChain("d1asha_");
  for (size_t n : {0, 1, 2, 3, 5, 9}) {
    const std::vector<_point> b(a.begin(), a.begin() + n);
    for (const bool swapped : {false, true}) {
      const RefineResult r = swapped ? refineChains(b, a) : refineChains(a, b);
      EXPECT_GE(r.tmByA, 0.0);
      EXPECT_LE(r.tmByA, 1.0 + 1e-9);
      EXPECT_GE(r.tmByB, 0.0);
      EXPECT_LE(r.tmByB, 1.0 + 1e-9);
      EXPECT_FALSE(std::isnan(r.rmsd));
      if (n == 0) {
        EXPECT_TRUE(r.pairs.empty());
      }
    }
  }
}

// One computation per pair: swapping the chains swaps the scores and the
// pairs and inverts the superposition, bit for bit, for chains of different
// lengths, of equal lengths and for a chain against itself.
TEST(RefinePair, ResultDoesNotDependOnTheOrderOfTheChains) {
  const std::vector<_point> globin = fixtureChain("d1asha_"), other = fixtureChain("d1b0ba_");
  std::vector<_point> sameLength = rotatedCopy(globin);
  sameLength[10].x += 3.0f;  // same length, other coordinates
  const std::pair<std::vector<_point>, std::vector<_point>> cases[] = {
      {fixtureChain("scop40/d1bvoa_"), fixtureChain("scop40/d1fnfa2")},
      {globin, other},
      {globin, sameLength},
      {globin, globin}};
  for (const auto& [x, y] : cases) {
    const RefineResult xy = refineChains(x, y), yx = refineChains(y, x);
    EXPECT_TRUE(sameBits(xy.tmByA, yx.tmByB)) << x.size() << " " << y.size();
    EXPECT_TRUE(sameBits(xy.tmByB, yx.tmByA));
    EXPECT_TRUE(sameBits(xy.rmsd, yx.rmsd));
    EXPECT_EQ(xy.alignedLength, yx.alignedLength);
    ASSERT_EQ(xy.pairs.size(), yx.pairs.size());
    for (size_t k = 0; k < xy.pairs.size(); ++k) {
      EXPECT_EQ(xy.pairs[k].a, yx.pairs[k].b);
      EXPECT_EQ(xy.pairs[k].b, yx.pairs[k].a);
    }
    // Each superposition maps the second chain onto the first.
    for (int i = 0; i < 3; ++i) {
      double t = 0.0;
      for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(xy.superposition.r[i][j], yx.superposition.r[j][i], 1e-12);
        t -= yx.superposition.r[j][i] * yx.superposition.t[j];
      }
      EXPECT_NEAR(xy.superposition.t[i], t, 1e-9);
    }
  }
}

TEST(KeepWithin, FewCloseOrNanDistancesKeepTheThreeClosest) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<double> d2;
    double cut;
    std::vector<uint32_t> kept;
  };
  const Case cases[] = {
      {{1, 50, 2, 60, 3, 70}, 2.0, {0, 2, 4}},       // within 2: 0, 2, 4 (1, 2, 3 < 4)
      {{100, 50, 2, 60, 3, 70}, 1.0, {1, 2, 4}},     // none within 1: the three closest
      {{nan, 5, nan, 9, 7}, 0.5, {1, 3, 4}},         // NaN never closer than a number
      {{nan, nan, nan, nan}, 10.0, {0, 1, 2}},       // all NaN: the first three
      {{4, 4, 4, 4}, 1.0, {0, 1, 2}},                // ties to the lower index
      {{9, nan}, 1.0, {0, 1}},                       // fewer than three: all
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> kept;
    keepWithin(c.d2.data(), static_cast<uint32_t>(c.d2.size()), c.cut, kept);
    EXPECT_EQ(kept, c.kept);
  }
}

// Against the definition: the three first after a stable sort by distance
// (NaN last), on many ties, signed zeros and NaNs.
TEST(KeepWithin, FallbackMatchesAStableSortOfTheDistances) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double values[] = {0.0, -0.0, 1.0, 2.0, 2.0, 3.5, nan, 1e300};
  uint64_t state = 7;
  for (int trial = 0; trial < 2000; ++trial) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const uint32_t n = 1 + static_cast<uint32_t>((state >> 33) % 12);
    std::vector<double> d2(n);
    for (double& v : d2) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      v = values[(state >> 33) % 8];
    }
    std::vector<uint32_t> order(n);
    for (uint32_t k = 0; k < n; ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
      return d2[x] < d2[y] || (std::isnan(d2[y]) && !std::isnan(d2[x]));
    });
    order.resize(std::min<uint32_t>(n, 3));
    std::sort(order.begin(), order.end());
    std::vector<uint32_t> kept;
    keepWithin(d2.data(), n, 0.0, kept);  // nothing within a cut of 0
    ASSERT_EQ(kept, order) << "trial " << trial;
  }
}

// The bits of a refinement: scores, alignment, superposition and what every
// kind of start reached.
std::string resultBits(const RefineResult& r, const RefineTrace& trace) {
  char text[160];
  std::snprintf(text, sizeof text, "%a %a %a %u %zu %s %016llx", r.tmByA, r.tmByB, r.rmsd, r.alignedLength,
                r.pairs.size(), startKindName(r.start), static_cast<unsigned long long>(refineDigest(r, &trace)));
  return text;
}

// Pairs of every path (distant, related, short and very short chains, with
// and without fragment starts) keep their exact results: a faster
// refinement must compute the same bits.
TEST(RefinePair, KnownPairsKeepTheirExactResults) {
  struct Case {
    const char* a;
    const char* b;
    const char* bits;
  };
  const Case cases[] = {
      {"scop40/d1bj7a_", "scop40/d1czya1",
       "0x1.36a88f5e486fap-2 0x1.3411fa4248017p-2 0x1.885b06ea56aa4p+1 46 90 fragment b608fa9c8a852366"},
      {"d1asha_", "d1b0ba_",
       "0x1.956efdab48a62p-1 0x1.a1daf733effd7p-1 0x1.e520dde6c7e37p+0 131 137 mixed d2c62ef7ac1c94a1"},
      {"scop40/d1jz8a2", "scop40/d1llaa3",
       "0x1.4d1428b80bcf9p-1 0x1.4fb6302700c0fp-2 0x1.206a40c99a402p+1 84 102 mixed 6b5d57bc14465c28"},
      {"scop40/d1biaa2", "scop40/d2veaa3",
       "0x1.61c5c632f8152p-2 0x1.90db7cf929688p-3 0x1.e833b5034bd8p+0 24 44 fragment 080a5e8a561571ab"},
      {"scop40/d1bvoa_", "scop40/d1fnfa2",
       "0x1.a4f0f6ce2730ap-2 0x1.6319df56e7599p-1 0x1.292f012df8cp+1 82 90 mixed b25ff11da88131f6"},
  };
  RefineScratch scratch;
  for (const Case& c : cases) {
    RefineTrace trace;
    const RefineResult r = refinePair(prepared(fixtureChain(c.a)), prepared(fixtureChain(c.b)), RefineOptions(),
                                      scratch, &trace);
    EXPECT_EQ(resultBits(r, trace), c.bits) << c.a << " " << c.b;
  }
}

// One damaged coordinate (not a number, infinite, or huge) never hangs the
// refinement: the chain is refused at the entry, and the TM-score search on
// such distances ends (its cut once widened without bound on them).
TEST(RefinePair, DamagedCoordinatesEndAtOnce) {
  const std::vector<_point> a = fixtureChain("d1asha_");
  const float damaged[] = {NAN, INFINITY, -INFINITY, 1.0e38f, 1.0e5f};
  for (const float v : damaged) {
    SCOPED_TRACE(v);
    std::vector<_point> b = rotatedCopy(a);
    b[3].x = v;
    const auto start = std::chrono::steady_clock::now();
    for (const RefineResult& r : {refineChains(a, b), refineChains(b, a)}) {
      EXPECT_TRUE(r.pairs.empty());
      EXPECT_EQ(r.tmByA, 0.0);
      EXPECT_EQ(r.tmByB, 0.0);
    }
    const ChainCoords ca = chainCoords(a.data(), static_cast<uint32_t>(a.size()));
    const ChainCoords cb = chainCoords(b.data(), static_cast<uint32_t>(b.size()));
    Alignment diagonal;
    for (uint32_t k = 0; k < a.size(); ++k) diagonal.push_back({k, k});
    PairedCoords paired;
    pairCoords(ca, cb, diagonal, &paired);
    for (uint32_t k = 0; k + 2 < paired.size(); ++k) paired.mx[k] = v;  // two finite pairs left
    SearchScratch scratch;
    Rigid best;
    const double sum = searchSuperposition(paired, tmD0(66), thoroughSearchPlan(), &best, scratch);
    EXPECT_FALSE(sum > paired.size()) << sum;
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
  }
}

TEST(RigidFit, DegenerateSetsGiveProperRotations) {
  const double x[3] = {1, 2, 3}, y[3] = {1, 2, 3}, z[3] = {0, 0, 0};
  const Coords line{x, y, z};
  const uint32_t idx[3] = {0, 1, 2};
  for (uint32_t n : {1u, 2u, 3u}) {
    const Rigid g = fitRigid(line, line, idx, n);
    EXPECT_NEAR(determinant(g), 1.0, 1e-9) << n;
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(std::isnan(g.t[i]));
  }
  // Segments give the fit of the same pairs by index.
  const std::vector<_point> a = fixtureChain("d1asha_"), b = fixtureChain("d1b0ba_");
  const ChainCoords ca = chainCoords(a.data(), 40), cb = chainCoords(b.data(), 40);
  std::vector<uint32_t> same(12);
  for (uint32_t k = 0; k < 12; ++k) same[k] = 5 + k;
  const Rigid bySegments = fitSegments(ca.view(), 5, cb.view(), 5, 12);
  const Rigid byIndex = fitRigid(ca.view(), cb.view(), same.data(), 12);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(sameBits(bySegments.t[i], byIndex.t[i]));
    for (int j = 0; j < 3; ++j) EXPECT_TRUE(sameBits(bySegments.r[i][j], byIndex.r[i][j]));
  }
}

// The number after the first occurrence of key on a line that also holds
// tail; -1 when there is none.
double numberAfter(const std::string& out, const std::string& key, const std::string& tail = "") {
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t at = line.find(key);
    // A line with the key but without the tail is passed over, which lets the caller choose
    // between lines that share a key.
    if (at == std::string::npos || line.find(tail) == std::string::npos) continue;
    // stod stops at the first character that cannot belong to a number, so text after the value
    // does no harm.
    return std::stod(line.substr(at + key.size()));
  }
  return -1.0;
}

// "TM-score= X (if normalized by length of Chain_N)" from TMalign.
double tmalignScore(const std::string& out, int chain) {
  return numberAfter(out, "TM-score=", "Chain_" + std::to_string(chain));
}

// Globins, and two pairs whose best superposition earlier starts missed: the
// beta domains d1jz8a2 and d1llaa3 (TMalign 0.652 by d1jz8a2, 94 pairs
// aligned) and d1bvoa_ against d1fnfa2.
TEST(RefinePair, AgreesWithTmalign) {
  if (!haveProgram("TMalign")) GTEST_SKIP() << "TMalign not installed (apt-get install tm-align)";
  const std::pair<const char*, const char*> pairs[] = {{"d1asha_", "d1b0ba_"},
                                                       {"d1hlba_", "d1mbaa_"},
                                                       {"d1cg5a_", "d1asha_"},
                                                       {"d1b0ba_", "d1hlba_"},
                                                       {"scop40/d1jz8a2", "scop40/d1llaa3"},
                                                       {"scop40/d1bvoa_", "scop40/d1fnfa2"}};
  for (const auto& [x, y] : pairs) {
    std::string out;
    ASSERT_TRUE(runCommand("TMalign " + fixturePath(x) + " " + fixturePath(y), &out));
    const RefineResult r = refineChains(fixtureChain(x), fixtureChain(y));
    EXPECT_GT(r.tmByA, tmalignScore(out, 1) - 0.02) << x << " " << y;
    EXPECT_GT(r.tmByB, tmalignScore(out, 2) - 0.02) << x << " " << y;
    EXPECT_LT(r.tmByA, tmalignScore(out, 1) + 0.05) << x << " " << y;
  }
}

TEST(TmScoreOfAlignment, AgreesWithTmscoreOnTheSameCorrespondence) {
  if (!haveProgram("TMscore")) GTEST_SKIP() << "TMscore not installed (apt-get install tm-align)";
  ScratchDir dir("qel-refine");
  const std::vector<_point> a = fixtureChain("d1hlba_"), b = fixtureChain("d1mbaa_");
  const ChainCoords ca = chainCoords(a.data(), static_cast<uint32_t>(a.size()));
  const ChainCoords cb = chainCoords(b.data(), static_cast<uint32_t>(b.size()));
  // A fixed correspondence with gaps on both sides: a[i] with b[i + 3] for
  // i in [5, 60), a[i] with b[i - 2] for i in [70, 140).
  Alignment fixed;
  // The blocks hold 55 and 70 pairs, 125 together. The first ends at (59, 62) and the second
  // starts at (70, 68), so both indices keep rising, with 10 residues of a and 5 of b unpaired in
  // between.
  for (uint32_t i = 5; i < 60; ++i) fixed.push_back({i, i + 3});
  for (uint32_t i = 70; i < 140; ++i) fixed.push_back({i, i - 2});
  // Aligned residues share a number, every other residue has its own, and
  // numbers increase along both chains.
  std::vector<int> na(a.size()), nb(b.size());
  int number = 0;
  uint32_t i = 0, j = 0;
  // For the first pair (5, 8), a[0..4] get 1 to 5, b[0..7] get 6 to 13, and a[5] and b[8] share
  // 14.
  for (const AlignedPair& p : fixed) {
    while (i < p.a) na[i++] = ++number;
    while (j < p.b) nb[j++] = ++number;
    na[i++] = nb[j++] = ++number;
  }
  while (i < a.size()) na[i++] = ++number;
  while (j < b.size()) nb[j++] = ++number;
  writeCaPdb("a.pdb", a, na);
  writeCaPdb("b.pdb", b, nb);
  std::string out;
  ASSERT_TRUE(runCommand("TMscore a.pdb b.pdb", &out));
  const double reference = numberAfter(out, "TM-score    =");
  ASSERT_GE(reference, 0.0) << out;
  // Confirms that TMscore matched exactly the intended residues; otherwise the two scores would
  // describe different correspondences.
  ASSERT_EQ(numberAfter(out, "in common="), 125.0) << out;
  // TMscore normalises by the second structure.
  EXPECT_NEAR(tmScoreOfAlignment(ca, cb, fixed, static_cast<uint32_t>(b.size())), reference, 0.01);
}

}  // namespace
