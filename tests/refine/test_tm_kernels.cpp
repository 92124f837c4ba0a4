// The TM-score dynamic programming kernels: every instruction set this CPU
// runs against the plain code, the division-free score, and the check that
// keeps a faulty set out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>

#include "pair_kernels.h"
#include "realign.h"
#include "rigid_fit.h"
#include "refine_chain.h"
#include "refine_fixtures.h"
#include "tm_dispatch.h"

namespace {

// b's coordinates under a superposition, padded as the kernels read them.
struct Case {
  std::vector<float> ax, ay, az, bx, by, bz, labelA, labelB;
  uint32_t lb = 0;
  TmMatrix matrix(float inv, float bonus) const {
    return TmMatrix{ax.data(), ay.data(), az.data(), static_cast<uint32_t>(ax.size()), bx.data(), by.data(),
                    bz.data(), lb, inv, -0.6f, labelA.data(), labelB.data(), bonus};
  }
};

Case caseOf(const ChainCoords& a, const ChainCoords& b, const std::string& ssA, const std::string& ssB, double shift) {
  Case c;
  for (uint32_t i = 0; i < a.size(); ++i) {
    c.ax.push_back(static_cast<float>(a.x[i]));
    c.ay.push_back(static_cast<float>(a.y[i]));
    c.az.push_back(static_cast<float>(a.z[i]));
    c.labelA.push_back(i < ssA.size() ? static_cast<float>(ssA[i]) : 0.0f);
  }
  c.lb = b.size();
  const uint32_t lbp = tmPadded(b.size());
  c.bx.assign(lbp, 0.0f);
  c.by.assign(lbp, 0.0f);
  c.bz.assign(lbp, 0.0f);
  c.labelB.assign(lbp, 0.0f);
  for (uint32_t j = 0; j < b.size(); ++j) {
    c.bx[j] = static_cast<float>(b.x[j] + shift);
    c.by[j] = static_cast<float>(b.y[j]);
    c.bz[j] = static_cast<float>(b.z[j] - shift);
    c.labelB[j] = j < ssB.size() ? static_cast<float>(ssB[j]) : 0.0f;
  }
  return c;
}

std::vector<SimdLevel> levelsRun() {
  std::vector<SimdLevel> out;
  for (SimdLevel l : {SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512})
    if (tmKernelsFor(l)) out.push_back(l);
  return out;
}

// Real chains (full and coarse), pieces of every length up to a few vectors,
// a chain against itself (ties everywhere), with and without the bonus.
TEST(TmKernels, EverySetGivesThePlainBits) {
  const RefineChain g1 = prepareRefineChain(fixtureChain("d1asha_").data(), 147);
  const std::vector<_point> p2 = fixtureChain("scop40/d1czya1");
  const RefineChain g2 = prepareRefineChain(p2.data(), static_cast<uint32_t>(p2.size()));
  std::vector<Case> cases = {caseOf(g1.coords, g2.coords, g1.secondary, g2.secondary, 1.5),
                             caseOf(g1.coarse.blocks4, g2.coarse.blocks4, "", "", 0.0),
                             caseOf(g1.coarse.blocks8, g1.coarse.blocks8, "", "", 0.0),
                             caseOf(g1.coords, g1.coords, g1.secondary, g1.secondary, 0.0)};
  for (uint32_t n = 1; n <= 40; n += 3) {
    const ChainCoords a = chainCoords(fixtureChain("d1mbaa_").data() + 3, n);
    const ChainCoords b = chainCoords(fixtureChain("d1hlba_").data() + 7, 41 - n);
    cases.push_back(caseOf(a, b, std::string(n, 'H'), std::string(41 - n, 'E'), 0.3 * n));
  }
  ASSERT_FALSE(levelsRun().empty());
  for (SimdLevel level : levelsRun()) {
    const TmKernelSet& set = *tmKernelsFor(level);
    for (size_t k = 0; k < cases.size(); ++k)
      for (const float bonus : {0.0f, 0.5f})
        for (const float inv : {0.11f, 0.0123f}) EXPECT_TRUE(tmKernelsAgree(set, cases[k].matrix(inv, bonus))) << set.name << " case " << k;
  }
}

// Looks of many superpositions at once give each one's own look, on every
// set and for counts that do not fill the last batch.
TEST(TmKernels, BatchedLooksAreEachSuperpositionsLook) {
  const std::vector<_point> pa = fixtureChain("d1asha_"), pb = fixtureChain("scop40/d1czya1");
  const RefineChain a = prepareRefineChain(pa.data(), static_cast<uint32_t>(pa.size()));
  const RefineChain b = prepareRefineChain(pb.data(), static_cast<uint32_t>(pb.size()));
  std::vector<Rigid> rigids;
  for (uint32_t k = 0; k < 37; ++k)
    rigids.push_back(fitSegments(a.coords.view(), (5 * k) % 120, b.coords.view(), (7 * k) % 130, 8 + k % 3 * 8));
  RealignScratch scratch;
  for (const ChainCoords* x : {&a.coarse.blocks8, &a.coarse.blocks4, &a.coords}) {
    const ChainCoords& y = x == &a.coords ? b.coords : x == &a.coarse.blocks4 ? b.coarse.blocks4 : b.coarse.blocks8;
    for (const uint32_t count : {1u, 16u, 37u}) {
      std::vector<float> all(count);
      lookUnderAll(*x, y, rigids.data(), count, 3.1, -0.6f, scratch, all.data());
      for (uint32_t k = 0; k < count; ++k) {
        const float one = lookUnder(*x, y, rigids[k], 3.1, -0.6f, scratch);
        EXPECT_EQ(std::memcmp(&one, &all[k], sizeof one), 0) << x->size() << " " << count << " " << k;
      }
    }
  }
  // Each set's batch against the plain batch, lanes of different moves.
  const Case c = caseOf(a.coarse.blocks4, b.coarse.blocks4, "", "", 0.0);
  std::vector<float> bx(c.lb * kTmBatch), by(bx), bz(bx);
  for (uint32_t j = 0; j < c.lb; ++j)
    for (uint32_t l = 0; l < kTmBatch; ++l) {
      bx[j * kTmBatch + l] = c.bx[j] + 0.7f * static_cast<float>(l);
      by[j * kTmBatch + l] = c.by[(j + l) % c.lb];
      bz[j * kTmBatch + l] = c.bz[j];
    }
  const TmMatrix batch{c.ax.data(), c.ay.data(), c.az.data(), static_cast<uint32_t>(c.ax.size()), bx.data(),
                       by.data(),   bz.data(),   c.lb, 0.04f, -0.6f, nullptr, nullptr, 0.0f};
  for (SimdLevel level : levelsRun()) EXPECT_TRUE(tmBatchAgrees(*tmKernelsFor(level), batch)) << simdName(level);
}

TEST(TmKernels, ScoreTermIsCloseToTheReciprocalAndZeroForNan) {
  for (float dd = 0.0f; dd < 400.0f; dd += 0.37f) {
    const float want = 1.0f / (1.0f + dd * 0.09f);
    EXPECT_NEAR(tmScoreTerm(dd, 0.09f), want, 3e-4f * want) << dd;
    EXPECT_LE(tmScoreTerm(dd, 0.09f), want * (1.0f + 1e-6f));  // Newton steps approach from below
  }
  EXPECT_EQ(tmScoreTerm(std::numeric_limits<float>::quiet_NaN(), 0.09f), 0.0f);
  EXPECT_EQ(tmScoreTerm(std::numeric_limits<float>::infinity(), 0.09f), 0.0f);
  EXPECT_GE(tmScoreTerm(3.0e38f, 0.09f), 0.0f);
}

TEST(TmKernels, AFaultySetIsLeftForTheNextOrThePlainCode) {
  std::ostringstream warnings;
  SimdRequest request;
  // A fault in every set: the plain code, one warning per set tried.
  const TmKernelSet* none = pickTmKernels(request, warnings, [](float* end, uint32_t) { end[0] += 1.0f; });
  EXPECT_EQ(none, nullptr);
  EXPECT_NE(warnings.str().find("TM-score kernels"), std::string::npos);
  std::ostringstream quiet;
  const TmKernelSet* chosen = pickTmKernels(request, quiet);
  ASSERT_NE(chosen, nullptr);
  EXPECT_TRUE(quiet.str().empty());
  request.plain = true;
  EXPECT_EQ(pickTmKernels(request, quiet), nullptr);
}

// Pair sums on every set: real chains paired by position, every count up
// to a few widths and a long one, a pair at infinity and one at NaN.
TEST(PairKernels, EverySetGivesThePlainBits) {
  const std::vector<_point> a = fixtureChain("d1asha_"), b = fixtureChain("d1b0ba_");
  const ChainCoords ca = chainCoords(a.data(), 140), cb = chainCoords(b.data(), 140);
  ChainCoords odd = cb;
  odd.x[3] = std::numeric_limits<double>::infinity();
  odd.y[6] = std::numeric_limits<double>::quiet_NaN();
  const double r[9] = {0.36, 0.48, -0.8, -0.8, 0.6, 0.0, 0.48, 0.64, 0.6}, t[3] = {1.25, -3.5, 7.0};
  int sets = 0;
  for (SimdLevel level : {SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512}) {
    const PairKernelSet* set = pairKernelsFor(level);
    if (!set) continue;
    ++sets;
    EXPECT_TRUE(pairKernelsPassCheck(*set)) << set->name;
    for (const ChainCoords* m : {static_cast<const ChainCoords*>(&cb), static_cast<const ChainCoords*>(&odd)})
      for (uint32_t n = 0; n <= 140; n += n < 12 ? 1 : 16) {
        const PairArrays p{ca.x.data(), ca.y.data(), ca.z.data(), m->x.data(), m->y.data(), m->z.data(), n};
        std::vector<double> want(n + 1), got(n + 1);
        const double x = tmSumPlain(p, r, t, 0.05, want.data()), y = set->tmSum(p, r, t, 0.05, got.data());
        EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << set->name << " " << n;
        EXPECT_EQ(std::memcmp(want.data(), got.data(), n * sizeof(double)), 0) << set->name << " " << n;
        PairSums u, v;
        pairSumsPlain(p, &u);
        set->pairSums(p, &v);
        EXPECT_EQ(std::memcmp(&u, &v, sizeof u), 0) << set->name << " " << n;
      }
  }
  EXPECT_GT(sets, 0);
}

// The label alignment scores agreement alone: two strings with one insertion
// align around it.
TEST(AlignLabels, AlignsAgreeingLettersAroundAGap) {
  RealignScratch scratch;
  Alignment out;
  alignLabels("HHHHHCCEEEEE", "HHHHHEEEEE", -1.0f, scratch, &out);
  ASSERT_EQ(out.size(), 10u);
  for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(out[k].a, out[k].b);
  for (uint32_t k = 5; k < 10; ++k) EXPECT_EQ(out[k].a, out[k].b + 2);
}

}  // namespace
