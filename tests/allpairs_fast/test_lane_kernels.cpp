// Every lane result must equal the scalar nw/sw bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <tuple>
#include <vector>

#include "pair_scores.h"
#include "profile_fixtures.h"
#include "score_only.h"
#include "scoring.h"
#include "simd_dispatch.h"

namespace {

using Param = std::tuple<SimdLevel, PairMethod, uint32_t>;

class LanePairs : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    kernels = kernelsFor(std::get<0>(GetParam()));
    if (kernels == nullptr) GTEST_SKIP() << "this CPU does not run " << simdLevelName(std::get<0>(GetParam()));
    method = std::get<1>(GetParam());
    dim = std::get<2>(GetParam());
  }

  // Scores every entry (as slice B) against all entries in the given order
  // (as slice A) and compares each with the scalar aligner.
  void expectSameAsScalar(const TestDb& db, const std::vector<uint32_t>& order) {
    const ProfileSet set = db.view();
    LaneScratch scratch, sliceScratch;
    std::vector<float> scores(order.size()), sliceScores(order.size());
    // The same profiles copied apart, for scoreSlices.
    std::vector<std::vector<float>> apart(set.count);
    std::vector<const float*> a(order.size());
    std::vector<uint32_t> lengthA(order.size());
    for (uint32_t e = 0; e < set.count; ++e)
      apart[e].assign(set.values + set.offsets[e], set.values + set.offsets[e] + set.lengths[e] * dim);
    for (size_t t = 0; t < order.size(); ++t) {
      a[t] = apart[order[t]].data();
      lengthA[t] = set.lengths[order[t]];
    }
    for (uint32_t b = 0; b < set.count; ++b) {
      scoreAgainst(*kernels, set, method, b, order.data(), static_cast<uint32_t>(order.size()), scores.data(),
                   scratch);
      scoreSlices(*kernels, dim, method, apart[b].data(), set.lengths[b], a.data(), lengthA.data(),
                  static_cast<uint32_t>(order.size()), sliceScores.data(), sliceScratch);
      for (size_t t = 0; t < order.size(); ++t) {
        ASSERT_EQ(bitsOf(sliceScores[t]), bitsOf(scores[t])) << "scoreSlices, A=" << order[t] << " B=" << b;
        const uint32_t a = order[t];
        const int32_t lb = static_cast<int32_t>(set.lengths[b]);
        const float expected =
            method == PairMethod::Local
                ? sw(dim, set.values, set.values, set.offsets[a], set.lengths[a], set.offsets[b], lb, localNu(dim),
                     localGap(dim))
                : nw(dim, set.values, set.values, set.offsets[a], set.lengths[a], set.offsets[b], lb, globalNu(dim));
        ASSERT_EQ(bitsOf(scores[t]), bitsOf(expected))
            << "A=" << a << " (" << set.lengths[a] << " residues) B=" << b << " (" << set.lengths[b]
            << " residues): " << scores[t] << " vs " << expected;
      }
    }
  }

  static std::vector<uint32_t> allEntries(const TestDb& db) {
    std::vector<uint32_t> order(db.lengths.size());
    for (uint32_t e = 0; e < order.size(); ++e) order[e] = e;
    return order;
  }

  const KernelSet* kernels = nullptr;
  PairMethod method = PairMethod::Global;
  uint32_t dim = 1;
};

// Entries of rising length, some not multiples of any lane count, paired in
// shuffled order so that every batch mixes very different lengths.
TEST_P(LanePairs, GeneratedProfilesOfManyLengths) {
  std::mt19937 rng(11 + dim);
  std::vector<uint32_t> lengths;
  for (uint32_t n = 1; n <= 2 * kernels->lanes + 3; ++n) lengths.push_back(n);
  // Around the 64-column blocks of the kernels, and several blocks.
  for (uint32_t n : {31u, 64u, 65u, 66u, 97u, 129u, 150u, 200u}) lengths.push_back(n);
  const TestDb db = makeDb(dim, randomWalkProfiles(rng, lengths, dim), method == PairMethod::Local);
  std::vector<uint32_t> order = allEntries(db);
  std::shuffle(order.begin(), order.end(), rng);
  expectSameAsScalar(db, order);
}

TEST_P(LanePairs, ExampleStructures) {
  std::vector<std::vector<float>> profiles;
  for (const char* name : {"bpti.pdb", "1sp1.pdb", "1sp2.pdb", "3znf.pdb", "3al1.pdb", "1hpv.pdb"})
    profiles.push_back(examplePdbProfile(name, dim));
  const TestDb db = makeDb(dim, profiles, method == PairMethod::Local);
  expectSameAsScalar(db, allEntries(db));
}

// Values that drive each lane into the corner cases: ties everywhere (equal
// and zero profiles, signed zeros), match values that are subnormal, zero or
// come from t < 0, infinities and NaN distances, subnormal inputs.
TEST_P(LanePairs, ExtremeValues) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::mt19937 rng(5);
  auto filled = [&](uint32_t length, auto value) {
    std::vector<float> p(static_cast<size_t>(length) * dim);
    for (size_t k = 0; k < p.size(); ++k) p[k] = value(k);
    return p;
  };
  std::uniform_real_distribution<float> spread(0.0f, 120.0f);  // nu * D across 0 .. beyond 104
  std::uniform_real_distribution<float> wide(0.0f, 3000.0f);   // nu * D beyond 709
  std::vector<std::vector<float>> profiles = {
      filled(6, [](size_t) { return 0.0f; }),
      filled(7, [](size_t k) { return k % 2 ? -0.0f : 0.0f; }),
      filled(5, [](size_t) { return 1.0f; }),
      filled(9, [&](size_t) { return spread(rng); }),
      filled(12, [&](size_t) { return spread(rng); }),
      filled(8, [&](size_t) { return wide(rng); }),
      filled(6, [](size_t k) { return k % 3 ? 1e30f : -1e30f; }),
      filled(5, [&](size_t k) { return k == 4 ? inf : 2.0f; }),
      filled(6, [&](size_t k) { return k == 5 ? nan : 1.0f; }),
      filled(7, [&](size_t k) { return k % 4 == 1 ? nan : 0.5f * static_cast<float>(k); }),
      filled(5, [](size_t k) { return 1e-40f * static_cast<float>(k); }),
      filled(4, [](size_t k) { return -3.0f * static_cast<float>(k); }),
      filled(1, [&](size_t) { return nan; }),
      filled(2, [](size_t k) { return k ? 100.0f : 0.0f; }),
      // Long enough for the exact fastExp to be needed in later blocks too.
      filled(190, [&](size_t) { return spread(rng); }),
      filled(140, [&](size_t k) { return k < 70 ? 1.0f : wide(rng); }),
  };
  const TestDb db = makeDb(dim, profiles, false);
  std::vector<uint32_t> order = allEntries(db);
  expectSameAsScalar(db, order);
  std::shuffle(order.begin(), order.end(), rng);
  expectSameAsScalar(db, order);
}

INSTANTIATE_TEST_SUITE_P(AllSets, LanePairs,
                         ::testing::Combine(::testing::Values(SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512),
                                            ::testing::Values(PairMethod::Global, PairMethod::Local),
                                            ::testing::Values(1u, 2u)),
                         [](const auto& info) {
                           return simdLevelName(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) == PairMethod::Local ? "Local" : "Global") + "Dim" +
                                  std::to_string(std::get<2>(info.param));
                         });

}  // namespace
