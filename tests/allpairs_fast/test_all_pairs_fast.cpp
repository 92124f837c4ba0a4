// The threaded, windowed all-pairs driver must print exactly the plain
// driver's text, row by row on the calling thread.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "all_pairs_fast.h"
#include "profile_fixtures.h"
#include "simd_dispatch.h"

namespace {

std::string fastOutput(const TestDb& db, PairMethod method, const AllPairsOptions& options) {
  std::string out;
  const std::thread::id caller = std::this_thread::get_id();
  bool onCaller = true;
  RowOutput output;
  output.format = streamRowText;
  output.write = [&](const std::string& line) {
    onCaller = onCaller && std::this_thread::get_id() == caller;
    out += line;
    return true;
  };
  EXPECT_TRUE(scoreAllPairsFast(db.view(), method, output, options));
  EXPECT_TRUE(onCaller) << "rows must reach the writer on the calling thread";
  return out;
}

std::vector<const KernelSet*> availableKernels() {
  std::vector<const KernelSet*> sets;
  for (SimdLevel level : {SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512})
    if (const KernelSet* set = kernelsFor(level)) sets.push_back(set);
  return sets;
}

struct Config {
  unsigned threads;
  unsigned window;
};

// Thread counts and windows that force waiting on a full window, one row in
// flight, and more workers than items.
const Config kConfigs[] = {{1, 1}, {1, 0}, {3, 2}, {4, 1}, {16, 3}, {0, 0}};

void expectAllConfigsMatch(const TestDb& db, PairMethod method) {
  const std::string expected = referenceOutput(db, method);
  for (const KernelSet* kernels : availableKernels())
    for (const Config& c : kConfigs) {
      AllPairsOptions options;
      options.threads = c.threads;
      options.windowRows = c.window;
      options.kernels = kernels;
      ASSERT_EQ(fastOutput(db, method, options), expected)
          << kernels->name << " threads=" << c.threads << " window=" << c.window;
    }
}

class AllPairsFast : public ::testing::TestWithParam<std::tuple<PairMethod, uint32_t>> {
 protected:
  PairMethod method() const { return std::get<0>(GetParam()); }
  uint32_t dim() const { return std::get<1>(GetParam()); }
  bool local() const { return method() == PairMethod::Local; }
};

}  // namespace

// Very different lengths side by side, including one- and two-residue entries.
TEST_P(AllPairsFast, MixedLengthDatabase) {
  std::mt19937 rng(21 + dim());
  const std::vector<uint32_t> lengths = {250, 1, 3, 40, 2, 180, 7, 1, 300, 19, 64, 5, 120, 33, 2,
                                         90,  9, 17, 210, 4, 11, 55, 76, 8, 26, 140, 6, 3, 48, 13};
  expectAllConfigsMatch(makeDb(dim(), randomWalkProfiles(rng, lengths, dim()), local()), method());
}

TEST_P(AllPairsFast, ExampleStructures) {
  std::vector<std::vector<float>> profiles;
  for (const char* name : {"1sp1.pdb", "bpti.pdb", "3znf.pdb", "1sp2.pdb", "3al1.pdb", "1hpv.pdb"})
    profiles.push_back(examplePdbProfile(name, dim()));
  expectAllConfigsMatch(makeDb(dim(), profiles, local()), method());
}

// Zero, one and three entries: nothing, one empty line, two rows and an empty one.
TEST_P(AllPairsFast, TinyDatabases) {
  std::mt19937 rng(2);
  for (const std::vector<uint32_t>& lengths : {std::vector<uint32_t>{}, {6}, {5, 1, 8}}) {
    const TestDb db = makeDb(dim(), randomWalkProfiles(rng, lengths, dim()), local());
    expectAllConfigsMatch(db, method());
  }
}

// More rows than any window, so slots are reused many times.
TEST_P(AllPairsFast, ManyShortEntries) {
  std::mt19937 rng(8);
  std::uniform_int_distribution<uint32_t> length(1, 24);
  std::vector<uint32_t> lengths(150);
  for (uint32_t& n : lengths) n = length(rng);
  expectAllConfigsMatch(makeDb(dim(), randomWalkProfiles(rng, lengths, dim()), local()), method());
}

// A writer that fails stops the run: nothing after the failing row is
// written, the call returns false and every thread ends.
TEST_P(AllPairsFast, FailingWriterStopsTheRun) {
  std::mt19937 rng(4);
  std::vector<uint32_t> lengths(60, 30);
  const TestDb db = makeDb(dim(), randomWalkProfiles(rng, lengths, dim()), local());
  for (const Config& c : kConfigs) {
    uint32_t rowsWritten = 0;
    RowOutput output;
    output.format = streamRowText;
    output.write = [&](const std::string&) { return ++rowsWritten < 5; };
    AllPairsOptions options;
    options.threads = c.threads;
    options.windowRows = c.window;
    EXPECT_FALSE(scoreAllPairsFast(db.view(), method(), output, options));
    EXPECT_EQ(rowsWritten, 5u) << "threads=" << c.threads << " window=" << c.window;
  }
}

// Only dim 1 and 2 have parameters: any other dim scores nothing.
TEST(AllPairsFastDim, OtherDimensionsWriteNothing) {
  std::mt19937 rng(6);
  TestDb db = makeDb(1, randomWalkProfiles(rng, {6, 6, 6}, 1), false);
  RowOutput output;
  output.format = streamRowText;
  uint32_t rows = 0;
  output.write = [&](const std::string&) { return ++rows > 0; };
  for (uint32_t dim : {0u, 3u}) {
    db.dim = dim;
    EXPECT_FALSE(scoreAllPairsFast(db.view(), PairMethod::Global, output));
  }
  EXPECT_EQ(rows, 0u);
}

INSTANTIATE_TEST_SUITE_P(Methods, AllPairsFast,
                         ::testing::Combine(::testing::Values(PairMethod::Global, PairMethod::Local),
                                            ::testing::Values(1u, 2u)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == PairMethod::Local ? "Local" : "Global") +
                                  "Dim" + std::to_string(std::get<1>(info.param));
                         });
