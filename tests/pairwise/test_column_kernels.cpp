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
#include "direction_matrix.h"
#include "divide_by_avg.h"
#include "load_pdb.h"
#include "scoring.h"

namespace {

// Checks that the SIMD kernel set of each level this CPU runs writes the same float bits as the
// plain column and strip routines, and that the plain columns equal the scalar formulas.
// expectSameColumns goes through a one column at a time, expectSameStrips takes set.lanes columns
// at once, and the tests feed both with seeded random profiles and two globin chains. Floats are
// compared through bitsOf, because == takes 0.0 and -0.0 as equal and a NaN as unequal to itself.
// The last test injects faults into pickColumnKernels and checks which set it settles on.
uint32_t bitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// The fault test below takes front() as the set that is tried first and levels[1] as its fallback,
// so the order of this list is part of its meaning.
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
  // The jobs below hold raw pointers into planes, so it has to outlive the loops.
  const ProfilePlanes planes(dim, b, lb);
  // The comparisons stop at lb, so whatever a kernel leaves in the kColumnPad floats behind the
  // last row goes unchecked.
  std::vector<float> want(lb + kColumnPad), got(lb + kColumnPad);
  // Position 0 is the border in both directions: columns and rows start at 1, and a chain of
  // length 1 compares nothing.
  for (uint32_t i = 1; i < la; ++i) {
    const ColumnJob job{dim, a, i, planes.planes.data(), lb, nu};
    // Method 0 is the local penalty, method 1 the global match value.
    for (int method = 0; method < 2; ++method) {
      (method == 0 ? localPenaltiesPlain : globalMatchesPlain)(job, want.data());
      for (uint32_t j = 1; j < lb; ++j) {
        // The plain column is checked against the scalar formula first, so the SIMD sets are then
        // held to a reference that has already been confirmed.
        const float D = pairDistance(dim, a, i, b, j);
        const float plain = method == 0 ? nu * D : globalMatchPure(nu, D);
        ASSERT_EQ(bitsOf(want[j]), bitsOf(plain)) << what << " plain, method " << method << " cell " << i << ", " << j;
      }
      for (SimdLevel level : levelsThisCpuRuns()) {
        // Relies on columnKernelsFor giving a set for each level that cpuRuns accepts.
        const ColumnKernelSet& set = *columnKernelsFor(level);
        // Refilled for each level, so a cell that a kernel skips cannot pass with the right value
        // left by the level before.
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
  // 1.0e-40f lies below the smallest normal float, so flushing such values to zero would be a
  // difference from the plain code.
  const float odd[] = {0.0f, -0.0f, 1.0e-40f, 400.0f, 3.0e38f, std::numeric_limits<float>::infinity()};
  for (int trial = 0; trial < 300; ++trial) {
    const uint32_t dim = 1 + trial % 3;
    const uint32_t la = 2 + random() % 39, lb = 2 + random() % 39;
    auto values = [&](uint32_t n) {
      std::vector<float> v(n * dim);
      for (float& x : v) {
        const uint32_t r = random() % 100;
        // Of 100 draws about 3 are odd values, 27 are one of 0, 0.5, 1 and 1.5 to make ties, and
        // 70 are multiples of 2^-15 below 2.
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
  // Row dim - 1 holds the widths: dim 1 reads only 6.1, and the 0.0 beside it fills the row.
  const float widths[2][2] = {{6.1f, 0.0f}, {5.0f, 14.5f}};
  const std::string dir = QEL_SOURCE_DIR "/../shared/pdb-globins/pdb/";
  for (uint32_t dim : {1u, 2u}) {
    _seq a = loadPDB((dir + "d1mbaa_").c_str(), static_cast<int>(dim), widths[dim - 1]);
    _seq b = loadPDB((dir + "d1ecaa_").c_str(), static_cast<int>(dim), widths[dim - 1]);
    // A file that cannot be read gives length 0, which would make the comparisons pass without
    // comparing anything.
    ASSERT_GT(a.length, 100u);
    ASSERT_GT(b.length, 100u);
    // As the global method reads them, then as the local one does.
    expectSameColumns(dim, a.values, a.length, b.values, b.length, globalNu(dim), "global");
    // divideByAvg rewrites the values in place, so the comparison on raw values has to come before
    // it.
    divideByAvg(dim, a.values, 0, a.length);
    divideByAvg(dim, b.values, 0, b.length);
    expectSameColumns(dim, a.values, a.length, b.values, b.length, localNu(dim), "local");
    for (_seq* s : {&a, &b}) {
      std::free(s->values);
      std::free(s->coords);
    }
  }
}

// Every strip of every set against the plain strips: codes, last column,
// best cells. The left column has ties, negatives and a NaN-free spread.
void expectSameStrips(uint32_t dim, const std::vector<float>& a, const std::vector<float>& b, std::mt19937& random,
                      const std::string& what) {
  const uint32_t la = static_cast<uint32_t>(a.size() / dim), lb = static_cast<uint32_t>(b.size() / dim);
  const ReversedPlanes reversed(dim, b.data(), lb);
  std::vector<float> left(lb, 0.0f);
  // Gives multiples of 0.25 from -0.5 to 1.0: a draw of 0 becomes -2 * 0.25 and a draw of 6
  // becomes 4 * 0.25. The cast to int comes before the subtraction, which would wrap around in
  // unsigned arithmetic.
  for (uint32_t j = 1; j < lb; ++j) left[j] = static_cast<float>(static_cast<int>(random() % 7) - 2) * 0.25f;
  for (SimdLevel level : levelsThisCpuRuns()) {
    const ColumnKernelSet& set = *columnKernelsFor(level);
    const uint32_t lanes = set.lanes;
    // A strip must fit wholly inside a: with 8 lanes and la = 9 only i0 = 1 runs. The step of 3
    // makes strips overlap, so the same column falls on different lanes.
    for (uint32_t i0 = 1; i0 + lanes <= la; i0 += 3)
      for (int method = 0; method < 2; ++method) {
        SCOPED_TRACE(what + " " + simdName(level) + " strip at " + std::to_string(i0) + " method " +
                     std::to_string(method));
        std::vector<uint8_t> want(lanes * lb, 9), got(lanes * lb, 9);
        std::vector<uint8_t*> wantColumns, gotColumns;
        for (uint32_t k = 0; k < lanes; ++k) {
          // Lane k owns the lb bytes from k * lb, so with lb = 10 lane 2 starts at byte 20.
          wantColumns.push_back(want.data() + k * lb);
          gotColumns.push_back(got.data() + k * lb);
        }
        std::vector<float> wantHere(lb, 7.0f), gotHere(lb, 7.0f);
        // The global strips take no best cells, so for method 1 both sides stay zero and the
        // comparison below holds trivially.
        float wantBest[kMaxStripLanes] = {}, gotBest[kMaxStripLanes] = {};
        uint32_t wantRow[kMaxStripLanes] = {}, gotRow[kMaxStripLanes] = {};
        // 1 + dim % 2 maps dims 1, 2, 3, 4 to 2, 1, 2, 1, which keeps the parameter lookup within
        // 1 and 2 although the profiles go up to dim 4.
        const float nu = method == 0 ? localNu(1 + dim % 2) : globalNu(1 + dim % 2);
        StripJob job{dim, a.data(), i0, reversed.planes.data(), reversed.pivot, lb, nu, localGap(1 + dim % 2),
                     left.data(), wantHere.data(), wantColumns.data()};
        if (method == 0) localStripPlain(job, lanes, wantBest, wantRow);
        else globalStripPlain(job, lanes);
        // Only the outputs are redirected; the inputs, the left column among them, are the very
        // ones the plain strip read.
        job.here = gotHere.data();
        job.codes = gotColumns.data();
        if (method == 0) set.localStrip(job, gotBest, gotRow);
        else set.globalStrip(job);
        EXPECT_EQ(got, want);  // row 0 left as it was, every other row written
        for (uint32_t j = 0; j < lb; ++j) ASSERT_EQ(bitsOf(gotHere[j]), bitsOf(wantHere[j])) << "row " << j;
        for (uint32_t k = 0; k < lanes; ++k) {
          EXPECT_EQ(bitsOf(gotBest[k]), bitsOf(wantBest[k])) << "lane " << k;
          EXPECT_EQ(gotRow[k], wantRow[k]) << "lane " << k;
        }
      }
  }
}

TEST(ColumnKernels, StripsEqualThePlainStrips) {
  std::mt19937 random(31);
  for (int trial = 0; trial < 200; ++trial) {
    const uint32_t dim = 1 + trial % 4;
    const uint32_t la = 9 + random() % 20, lb = 1 + random() % 40;
    // With distinct = 1 each value is 0 apart from the rare huge ones, so nearly all candidates
    // tie.
    const int distinct = 1 + static_cast<int>(random() % 5);
    auto values = [&](uint32_t n) {
      std::vector<float> v(n * dim);
      for (float& x : v)
        x = random() % 50 == 0 ? 3.0e30f : static_cast<float>(static_cast<int>(random() % distinct)) * 0.5f;
      return v;
    };
    expectSameStrips(dim, values(la), values(lb), random, "trial " + std::to_string(trial));
  }
  const float widths[2][2] = {{6.1f, 0.0f}, {5.0f, 14.5f}};
  for (uint32_t dim : {1u, 2u}) {
    _seq a = loadPDB(QEL_SOURCE_DIR "/../shared/pdb-globins/pdb/d1mbaa_", static_cast<int>(dim), widths[dim - 1]);
    _seq b = loadPDB(QEL_SOURCE_DIR "/../shared/pdb-globins/pdb/d1ecaa_", static_cast<int>(dim), widths[dim - 1]);
    ASSERT_GT(a.length, 100u);
    divideByAvg(dim, a.values, 0, a.length);
    divideByAvg(dim, b.values, 0, b.length);
    expectSameStrips(dim, std::vector<float>(a.values, a.values + dim * a.length),
                     std::vector<float>(b.values, b.values + dim * b.length), random, "globins");
    for (_seq* s : {&a, &b}) {
      std::free(s->values);
      std::free(s->coords);
    }
  }
}

// Covers the choice from a clean pick with no warning, through a capped and a plain request, to
// one faulty set and then all of them.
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
  // A null result stands for the plain code, both on request and when no set passes.
  EXPECT_EQ(pickColumnKernels(plain, none), nullptr);
  // One flipped bit in the widest set: one warning, the next set.
  const ColumnCheckFault flip = [&](SimdLevel level, float* values, size_t count) {
    // Moves the last value to the next float up, a change so small that only an exact comparison
    // is sure to notice it.
    if (level == levels.front() && count > 0) values[count - 1] = std::nextafter(values[count - 1], 1e9f);
  };
  std::ostringstream warnings;
  const ColumnKernelSet* set = pickColumnKernels(SimdRequest{}, warnings, flip);
  const std::string warned = warnings.str();
  EXPECT_NE(warned.find("column kernels disagree"), std::string::npos) << warned;
  EXPECT_EQ(std::count(warned.begin(), warned.end(), '\n'), 1);
  // The fallback needs a second level to fall back to, so this part requires a CPU that runs more
  // than one.
  ASSERT_GT(levels.size(), 1u);
  EXPECT_EQ(set, columnKernelsFor(levels[1]));  // AVX-512 runs the AVX2 set, so compare with the next level's
  // Every set wrong: the plain code.
  const ColumnCheckFault all = [](SimdLevel, float* values, size_t count) {
    for (size_t v = 0; v < count; ++v) values[v] += 1.0f;
  };
  std::ostringstream more;
  EXPECT_EQ(pickColumnKernels(SimdRequest{}, more, all), nullptr);
  const std::string warnedMore = more.str();
  // One warning line for each level tried: three levels give three lines.
  EXPECT_EQ(std::count(warnedMore.begin(), warnedMore.end(), '\n'), static_cast<long>(levels.size()));
}

}  // namespace
