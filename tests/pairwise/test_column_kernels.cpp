// The column kernels of every instruction set this CPU runs against the
// plain column values, and those against pairDistance itself: same bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "column_values.h"
#include "divide_by_avg.h"
#include "pdb_reader.h"
#include "scoring.h"

namespace {

uint32_t bitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

std::vector<SimdLevel> levelsThisCpuRuns() {
  std::vector<SimdLevel> levels;
  for (SimdLevel level : {SimdLevel::Avx512, SimdLevel::Avx2, SimdLevel::Sse2})
    if (cpuRuns(level)) levels.push_back(level);
  return levels;  // widest first
}

// Every column of a against b: the plain values are nu * pairDistance and
// globalMatchPure(nu, pairDistance), and every set gives their bits.
void expectSameColumns(uint32_t dim, const float* a, uint32_t la, const float* b, uint32_t lb, float nu,
                       const std::string& what) {
  const ProfilePlanes planes(dim, b, lb);
  std::vector<float> want(lb + kColumnPad), got(lb + kColumnPad);
  for (uint32_t i = 1; i < la; ++i) {
    const ColumnJob job{dim, a, i, planes.planes.data(), lb, nu};
    for (int method = 0; method < 2; ++method) {
      (method == 0 ? localPenaltiesPlain : globalMatchesPlain)(job, want.data());
      for (uint32_t j = 1; j < lb; ++j) {
        const float D = pairDistance(dim, a, i, b, j);
        const float plain = method == 0 ? nu * D : globalMatchPure(nu, D);
        ASSERT_EQ(bitsOf(want[j]), bitsOf(plain)) << what << " plain, method " << method << " cell " << i << ", " << j;
      }
      for (SimdLevel level : levelsThisCpuRuns()) {
        const ColumnKernelSet& set = *columnKernelsFor(level);
        std::fill(got.begin(), got.end(), -1.0f);
        (method == 0 ? set.localPenalties : set.globalMatches)(job, got.data());
        for (uint32_t j = 1; j < lb; ++j)
          ASSERT_EQ(bitsOf(got[j]), bitsOf(want[j]))
              << what << " " << simdName(level) << ", method " << method << " cell " << i << ", " << j;
      }
    }
  }
}

// Lengths 2 to 40 around every vector width; values of profiles, ties,
// zeros, far-off and huge ones (match values of 0), infinities (NaN).
TEST(ColumnKernels, EqualThePlainValuesOnRandomProfiles) {
  std::mt19937 random(23);
  const float odd[] = {0.0f, -0.0f, 1.0e-40f, 400.0f, 3.0e38f, std::numeric_limits<float>::infinity()};
  for (int trial = 0; trial < 300; ++trial) {
    const uint32_t dim = 1 + trial % 3;
    const uint32_t la = 2 + random() % 39, lb = 2 + random() % 39;
    auto values = [&](uint32_t n) {
      std::vector<float> v(n * dim);
      for (float& x : v) {
        const uint32_t r = random() % 100;
        x = r < 3 ? odd[random() % 6] : r < 30 ? static_cast<float>(random() % 4) * 0.5f
                                               : std::ldexp(static_cast<float>(random() % 65536), -15);
      }
      return v;
    };
    const std::vector<float> a = values(la), b = values(lb);
    for (const float nu : {0.67f, 0.15f})
      expectSameColumns(dim, a.data(), la, b.data(), lb, nu, "trial " + std::to_string(trial));
  }
}

TEST(ColumnKernels, EqualThePlainValuesOnRealChains) {
  const float widths[2][2] = {{6.1f, 0.0f}, {5.0f, 14.5f}};
  const std::string dir = "/work/shared/pdb-globins/pdb/";
  for (uint32_t dim : {1u, 2u}) {
    _seq a = loadPDB((dir + "d1mbaa_").c_str(), static_cast<int>(dim), widths[dim - 1]);
    _seq b = loadPDB((dir + "d1ecaa_").c_str(), static_cast<int>(dim), widths[dim - 1]);
    ASSERT_GT(a.length, 100u);
    ASSERT_GT(b.length, 100u);
    // As the global method reads them, then as the local one does.
    expectSameColumns(dim, a.values, a.length, b.values, b.length, globalNu(dim), "global");
    divideByAvg(dim, a.values, 0, a.length);
    divideByAvg(dim, b.values, 0, b.length);
    expectSameColumns(dim, a.values, a.length, b.values, b.length, localNu(dim), "local");
    for (_seq* s : {&a, &b}) {
      std::free(s->values);
      std::free(s->coords);
    }
  }
}

TEST(ColumnKernels, ChoiceChecksEverySetAndFallsBackOnAMismatch) {
  const std::vector<SimdLevel> levels = levelsThisCpuRuns();
  for (SimdLevel level : levels) EXPECT_TRUE(columnKernelsPassCheck(*columnKernelsFor(level), level));
  std::ostringstream none;
  ASSERT_NE(pickColumnKernels(SimdRequest{}, none), nullptr);
  EXPECT_EQ(none.str(), "");
  SimdRequest sse2;
  sse2.widest = SimdLevel::Sse2;
  EXPECT_STREQ(pickColumnKernels(sse2, none)->name, "sse2");
  SimdRequest plain;
  plain.plain = true;
  EXPECT_EQ(pickColumnKernels(plain, none), nullptr);
  // One flipped bit in the widest set: one warning, the next set.
  const ColumnCheckFault flip = [&](SimdLevel level, float* values, size_t count) {
    if (level == levels.front() && count > 0) values[count - 1] = std::nextafter(values[count - 1], 1e9f);
  };
  std::ostringstream warnings;
  const ColumnKernelSet* set = pickColumnKernels(SimdRequest{}, warnings, flip);
  const std::string warned = warnings.str();
  EXPECT_NE(warned.find("column kernels disagree"), std::string::npos) << warned;
  EXPECT_EQ(std::count(warned.begin(), warned.end(), '\n'), 1);
  ASSERT_NE(set, nullptr);
  EXPECT_NE(set, columnKernelsFor(levels.front()));
  // Every set wrong: the plain code.
  const ColumnCheckFault all = [](SimdLevel, float* values, size_t count) {
    for (size_t v = 0; v < count; ++v) values[v] += 1.0f;
  };
  std::ostringstream more;
  EXPECT_EQ(pickColumnKernels(SimdRequest{}, more, all), nullptr);
  const std::string warnedMore = more.str();
  EXPECT_EQ(std::count(warnedMore.begin(), warnedMore.end(), '\n'), static_cast<long>(levels.size()));
}

}  // namespace
