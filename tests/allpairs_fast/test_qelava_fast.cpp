// The qelAvA program (fast path) must print byte for byte what the plain
// path prints, on databases of real, generated and extreme profiles.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "db_format.h"
#include "process_db.h"
#include "profile_fixtures.h"

namespace {

// The directory is created on the first call only; the static keeps its path for later calls.
std::string scratchFile(const std::string& name) {
  static const std::string dir = [] {
    const std::string d = std::string(QEL_BINARY_DIR) + "/allpairs-fast-e2e";
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir + "/" + name;
}

std::string writeDb(const std::string& name, uint32_t dim, const std::vector<std::vector<float>>& profiles) {
  const std::string path = scratchFile(name);
  // Binary mode keeps the encoded bytes unchanged, and truncation removes the tail of a longer
  // file from an earlier run. The stream closes when the function returns, so the data is flushed
  // before another process opens the path.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string bytes = encodeProfileDb(dim, profiles);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// The plain path, in process, with standard output captured.
std::string plainOutput(const std::string& path, const char* method) {
  std::ostringstream captured;
  // Swapping the buffer catches only what this process writes to std::cout, which is why the built
  // program is read through a pipe instead. The old buffer has to be put back before captured is
  // destroyed, or std::cout would point at a dead object.
  std::streambuf* saved = std::cout.rdbuf(captured.rdbuf());
  const int status = processDB(path.c_str(), method, AvaEngine::Plain);
  std::cout.rdbuf(saved);
  EXPECT_EQ(status, 0);
  return captured.str();
}

// The built program, as a user runs it.
std::string programOutput(const std::string& path, const char* method) {
  // The quotes keep a path with spaces together as one shell argument.
  const std::string command = std::string(QEL_AVA_PATH) + " '" + path + "' " + method;
  std::FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[65536];
  // Appends by byte count, so the output is kept exactly, and ends when fread returns 0.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  // Closing waits for the program and yields its exit status. Reading to the end first matters,
  // because a program with output left could block on a full pipe or fail on a closed one.
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

// Sizes are checked first with a non-fatal test, so a length mismatch is reported as well. The
// contents are compared as a plain bool, which keeps a failure from printing both outputs in full.
void expectSameBytes(const std::string& path) {
  for (const char* method : {"-nw", "-sw"}) {
    const std::string plain = plainOutput(path, method);
    const std::string fast = programOutput(path, method);
    EXPECT_EQ(fast.size(), plain.size()) << path << " " << method;
    ASSERT_TRUE(fast == plain) << path << " " << method << ": outputs differ";
  }
}

class QelAvAFast : public ::testing::TestWithParam<uint32_t> {
 protected:
  uint32_t dim() const { return GetParam(); }
  // The dim is part of the file name, as in mixed-d2.db, so the two instances of a test do not
  // overwrite each other's database.
  std::string name(const std::string& base) const { return base + "-d" + std::to_string(dim()) + ".db"; }
};

}  // namespace

TEST_P(QelAvAFast, MixedLengths) {
  std::mt19937 rng(40 + dim());
  // One-residue entries stand among entries of up to 350 residues, so pairs too short to score
  // share rows with long alignments.
  const std::vector<uint32_t> lengths = {120, 1, 2, 45, 3, 260, 9, 17, 1, 88, 31, 150, 5, 64, 11, 203, 7, 40,
                                         2,   99, 13, 4, 72, 27, 350, 6, 19, 58, 8, 133, 24, 10, 1, 77, 15};
  expectSameBytes(writeDb(name("mixed"), dim(), randomWalkProfiles(rng, lengths, dim())));
}

TEST_P(QelAvAFast, ExampleStructures) {
  std::vector<std::vector<float>> profiles;
  // 1sp1.pdb is listed twice, so one pair consists of two identical profiles.
  for (const char* file : {"1hpv.pdb", "1sp1.pdb", "1sp2.pdb", "3al1.pdb", "3znf.pdb", "bpti.pdb", "1sp1.pdb"})
    profiles.push_back(examplePdbProfile(file, dim()));
  expectSameBytes(writeDb(name("examples"), dim(), profiles));
}

TEST_P(QelAvAFast, ManyEntries) {
  std::mt19937 rng(70 + dim());
  std::uniform_int_distribution<uint32_t> length(1, 60);
  // 220 entries make 220 * 219 / 2 = 24090 pairs, spread over rows that shrink by one score each.
  std::vector<uint32_t> lengths(220);
  for (uint32_t& n : lengths) n = length(rng);
  expectSameBytes(writeDb(name("many"), dim(), randomWalkProfiles(rng, lengths, dim())));
}

TEST_P(QelAvAFast, ExtremeValues) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> spread(0.0f, 500.0f);
  // The callback gets the index of a value, not of a residue. At dim 2, k == 3 is the second value
  // of residue 1, so the NaN below touches only one of that residue's two values.
  auto filled = [&](uint32_t length, auto value) {
    std::vector<float> p(static_cast<size_t>(length) * dim());
    for (size_t k = 0; k < p.size(); ++k) p[k] = value(k);
    return p;
  };
  // Zeros, a NaN, an infinity, a subnormal and values whose squares exceed the float range meet in
  // the same database. Because text is compared, a score printed as nan on both paths counts as
  // equal.
  const std::vector<std::vector<float>> profiles = {
      filled(6, [](size_t) { return 0.0f; }),          filled(9, [&](size_t) { return spread(rng); }),
      filled(7, [&](size_t k) { return k == 3 ? nan : 1.0f; }),
      filled(5, [&](size_t k) { return k == 2 ? inf : 3.0f; }),
      filled(8, [](size_t k) { return k % 2 ? 1e30f : 1e-40f; }),
      filled(1, [](size_t) { return 2.0f; }),          filled(12, [&](size_t) { return spread(rng); }),
  };
  expectSameBytes(writeDb(name("extreme"), dim(), profiles));
}

TEST_P(QelAvAFast, NoneAndOneEntry) {
  std::mt19937 rng(1);
  // Neither database holds a pair to score, so this covers only how the two paths treat missing
  // and empty rows.
  expectSameBytes(writeDb(name("none"), dim(), {}));
  expectSameBytes(writeDb(name("one"), dim(), randomWalkProfiles(rng, {30}, dim())));
}

INSTANTIATE_TEST_SUITE_P(Dims, QelAvAFast, ::testing::Values(1u, 2u),
                         [](const auto& info) { return "Dim" + std::to_string(info.param); });
