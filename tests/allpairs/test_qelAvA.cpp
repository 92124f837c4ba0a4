// The built qelAvA program, run as a subprocess on real database files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "ava_fixtures.h"
#include "db_format.h"
#include "divide_by_avg.h"
#include "scoring.h"

namespace {

// Compared with the whole of stdout, so a change of wording or of the final newline fails the
// tests.
const char kUsage[] = "Usage is \"qelAvA DBname -method\" with method = (nw or sw)\n";

std::string dbFile(const std::string& name, const std::string& bytes) {
  const std::string path = scratchPath(name);
  writeBytes(path, bytes);
  return path;
}

std::string floatBytes(const std::vector<float>& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(float));
}

// Scores of the output, row by row.
std::vector<std::vector<float>> parseMatrix(const std::string& text) {
  std::vector<std::vector<float>> rows;
  std::istringstream lines(text);
  std::string line;
  // A blank line yields an empty row, so the number of rows equals the number of entries even
  // though the last one has no scores.
  while (std::getline(lines, line)) {
    std::vector<float> row;
    std::istringstream fields(line);
    float v;
    while (fields >> v) row.push_back(v);
    rows.push_back(row);
  }
  return rows;
}

// The expected text from a full-matrix evaluation of every pair (slice A =
// entry j, slice B = entry i), after per-entry normalisation when local.
std::string expectedMatrix(uint32_t dim, std::vector<std::vector<float>> profiles, bool local) {
  // The profiles are taken by value, so normalising here leaves the caller's raw profiles as they
  // were written to the database.
  if (local)
    for (auto& p : profiles) divideByAvg(dim, p.data(), 0, static_cast<uint32_t>(p.size() / dim));
  std::string text;
  for (size_t i = 0; i < profiles.size(); ++i) {
    // Each unordered pair appears once, in the row of its earlier entry. Three entries give rows
    // of 2, 1 and 0 scores, the last being a bare newline.
    for (size_t j = i + 1; j < profiles.size(); ++j) {
      const auto& a = profiles[j];
      const auto& b = profiles[i];
      const uint32_t la = static_cast<uint32_t>(a.size() / dim), lb = static_cast<uint32_t>(b.size() / dim);
      const float s = local ? fullMatrixLocal(dim, a.data(), la, b.data(), lb, localNu(dim), localGap(dim))
                            : fullMatrixGlobal(dim, a.data(), la, b.data(), lb, globalNu(dim));
      // The tab follows each score, including the last of a row, and the program's output is
      // compared with that trailing tab.
      text += scoreText(s) + "\t";
    }
    text += "\n";
  }
  return text;
}

std::vector<std::vector<float>> realProfiles(uint32_t dim) {
  std::vector<std::vector<float>> profiles;
  // The order matters, because tests below pick profiles out of this list by index.
  for (const char* name : {"bpti.pdb", "1hpv.pdb", "1sp1.pdb", "1sp2.pdb", "3znf.pdb", "3al1.pdb"})
    profiles.push_back(pdbProfile(examplePdb(name), dim));
  return profiles;
}

}  // namespace

TEST(QelAvA, WrongCommandLinesPrintUsageAndExitOne) {
  // The database itself is valid, so a usage message can come only from the arguments.
  const std::string db = dbFile("usage.db", encodeProfileDb(1, {{1, 2, 3}}));
  // Near misses of a right call: wrong case, no dash, a longer method name, a trailing space, an
  // empty method, one argument too many and the two arguments swapped.
  const std::vector<std::vector<std::string>> cases{
      {}, {db}, {db, "-NW"}, {db, "nw"}, {db, "-nw1"}, {db, "-sw "}, {db, ""}, {db, "-sw", "extra"}, {"-nw", db}};
  for (const auto& args : cases) {
    const RunResult r = runAvA(args);
    EXPECT_EQ(r.out, kUsage) << args.size();
    EXPECT_EQ(r.status, 1) << args.size();
  }
  // Nothing is opened before the arguments pass.
  EXPECT_EQ(runAvA({"/no/such/file", "-xx"}).out, kUsage);
}

TEST(QelAvA, MissingFileIsAnErrorWithStatusTwo) {
  for (const char* method : {"-nw", "-sw"}) {
    // scratchPath just forms the name; no file is created there.
    const RunResult r = runAvA({scratchPath("absent.db"), method});
    EXPECT_EQ(r.out, "Error, DB file not found\n");
    EXPECT_EQ(r.status, 2);
  }
}

TEST(QelAvA, LayoutsOfZeroOneAndThreeEntries) {
  // N = 3, dim 1: entries 0 and 1 identical, entry 2 far from both (its
  // global score, checked by hand, prints in exponential notation).
  const std::string three = dbFile("three.db", encodeProfileDb(1, {{1, 2, 3, 4}, {1, 2, 3, 4}, {40, 0, 40}}));
  // The identical pair takes three steps of 0.971008 and is divided by sqrt(3 * 3) = 3. The far
  // entry gives the same score against entries 0 and 1, as those are equal, so it closes row 0 and
  // stands alone in row 1.
  EXPECT_EQ(runAvA({three, "-nw"}).out, "0.971008\t2.51201e-17\t\n2.51201e-17\t\n\n");
  // Locally each of the three matching steps adds 1, giving 3, while the distant pair does not
  // rise above the floor of 0.
  EXPECT_EQ(runAvA({three, "-sw"}).out, "3\t0\t\n0\t\n\n");
  for (const char* method : {"-nw", "-sw"}) {
    // With no entries there is no row and so no output at all; a single entry has a row but no
    // partner, which leaves one newline.
    const RunResult none = runAvA({dbFile("none.db", profileDbHead(2, 0, {})), method});
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.status, 0);
    const RunResult one = runAvA({dbFile("one.db", encodeProfileDb(2, {{1, 2, 3, 4}})), method});
    EXPECT_EQ(one.out, "\n");
    EXPECT_EQ(one.status, 0);
  }
}

TEST(QelAvA, RealProfilesEqualTheFullMatrixEvaluation) {
  for (uint32_t dim : {1u, 2u}) {
    const auto profiles = realProfiles(dim);
    // The raw profiles are stored for both methods; the program normalises them itself for -sw,
    // and expectedMatrix does the same on its copy.
    const std::string path = dbFile("real" + std::to_string(dim) + ".db", encodeProfileDb(dim, profiles));
    for (bool local : {false, true}) {
      const RunResult r = runAvA({path, local ? "-sw" : "-nw"});
      EXPECT_EQ(r.status, 0);
      // The texts must match exactly, so each score has to agree in all six printed digits, not
      // just within a tolerance.
      EXPECT_EQ(r.out, expectedMatrix(dim, profiles, local)) << "dim " << dim << (local ? " -sw" : " -nw");
    }
  }
}

TEST(QelAvA, LocalScoresIgnoreTheScaleOfAnEntry) {
  const auto profiles = realProfiles(2);
  const std::string plainText = runAvA({dbFile("plain.db", encodeProfileDb(2, profiles)), "-sw"}).out;
  const auto plain = parseMatrix(plainText);
  // A fatal check, because the loops below index both matrices by the same positions.
  ASSERT_EQ(plain.size(), profiles.size());
  const struct {
    float factor;
    uint32_t dimension;
  } cases[] = {{4.0f, 0}, {3.7f, 1}, {0.013f, 0}};
  for (const auto& c : cases) {
    auto scaled = profiles;
    // Only entry 1 is scaled, and in one of its two dimensions: values alternate between
    // dimensions, so the loop starts at c.dimension and steps by 2. Normalisation divides each
    // dimension by its own mean, which cancels the factor.
    for (size_t r = c.dimension; r < scaled[1].size(); r += 2) scaled[1][r] *= c.factor;
    const std::string text = runAvA({dbFile("scaled.db", encodeProfileDb(2, scaled)), "-sw"}).out;
    // Multiplying by 4 changes just the exponents of the floats, so the quotients keep their bits.
    // The factors 3.7 and 0.013 round each value, and those scores are compared with a tolerance
    // instead.
    if (c.factor == 4.0f) {
      EXPECT_EQ(text, plainText);  // a power of two divides out exactly
    }
    const auto got = parseMatrix(text);
    ASSERT_EQ(got.size(), plain.size());
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].size(), plain[i].size());
      // The tolerance is 1e-4 near a score of 0 and grows with the score: at 49 it is 1e-4 * 50 =
      // 0.005.
      for (size_t t = 0; t < got[i].size(); ++t)
        EXPECT_NEAR(got[i][t], plain[i][t], 1e-4f * (1.0f + plain[i][t])) << c.factor << " " << i << " " << t;
    }
  }
}

TEST(QelAvA, OneResidueEntryScoresZeroWithEveryPartner) {
  const auto real = realProfiles(1);
  // The single residue sits in the middle, so it is paired once as the later entry and once as the
  // earlier one.
  const std::string path = dbFile("single.db", encodeProfileDb(1, {real[0], {7.5f}, real[2]}));
  for (const char* method : {"-nw", "-sw"}) {
    const auto rows = parseMatrix(runAvA({path, method}).out);
    ASSERT_EQ(rows.size(), 3u);
    // A score needs a residue and its predecessor in both profiles, and a lone residue has none.
    EXPECT_EQ(rows[0][0], 0.0f) << method;
    // Entries 0 and 2 are ordinary profiles, and their positive score shows that the short entry
    // between them does not disturb the offsets.
    EXPECT_GT(rows[0][1], 0.0f) << method;
    EXPECT_EQ(rows[1][0], 0.0f) << method;
  }
}

// Every malformed file: its one message line, status 2, and no score line.
TEST(QelAvA, MalformedFilesAreRejectedBeforeAnyScore) {
  // These 40 bytes are a 12-byte header, two 4-byte lengths and five floats. The cuts below
  // therefore end inside the header at 10, after the first length at 16 and inside the last float
  // at size - 2.
  const std::string good = encodeProfileDb(1, {{1, 2, 3}, {4, 5}});
  // Each case is built to reach one particular check. A valueCount of 4 falls short of lengths 3 +
  // 2 = 5, whereas the length 0x80000000 comes with a valueCount of 0xffffffff, large enough for
  // it, so that the message concerns the size of the counts and not the end of the block.
  const struct {
    const char* name;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"empty", "", "Error, DB file too short for its header"},
      {"half header", good.substr(0, 10), "Error, DB file too short for its header"},
      {"dim 0", profileDbHead(0, 3, {3}) + floatBytes({1, 2, 3}), "Error, DB dim must be 1 or 2"},
      {"dim 3", profileDbHead(3, 3, {1}) + floatBytes({1, 2, 3}), "Error, DB dim must be 1 or 2"},
      {"short length table", good.substr(0, 16), "Error, DB file too short for its length table"},
      {"huge entry count", profileDbHead(1, 0, {}).substr(0, 8) + std::string("\xff\xff\xff\xff", 4),
       "Error, DB file too short for its length table"},
      {"valueCount too small", profileDbHead(1, 4, {3, 2}) + floatBytes({1, 2, 3, 4, 5}),
       "Error, DB entries run past the value block"},
      // 2 x (2^31 - 1) x 2 + 2 x 2 wraps to 0 in 32 bits.
      {"lengths wrap", profileDbHead(2, 0, {0x7fffffffu, 0x7fffffffu, 2}), "Error, DB entries run past the value block"},
      {"length beyond int32", profileDbHead(1, 0xffffffffu, {0x80000000u}), "Error, DB counts too large"},
      {"short value block", good.substr(0, good.size() - 2), "Error, DB file too short for its value block"},
      {"no value block", profileDbHead(1, 5, {3, 2}), "Error, DB file too short for its value block"},
  };
  for (const auto& c : cases) {
    // The same path is reused, since writeBytes truncates the previous case's content.
    const std::string path = dbFile("bad.db", c.bytes);
    for (const char* method : {"-nw", "-sw"}) {
      const RunResult r = runAvA({path, method});
      EXPECT_EQ(r.out, std::string(c.message) + "\n") << c.name << " " << method;
      EXPECT_EQ(r.status, 2) << c.name << " " << method;
    }
  }
}

// A value block too large for the address space: the allocation fails before
// any score is printed. (Sanitizer builds reserve address space of their own.)
#if !defined(__SANITIZE_ADDRESS__)
TEST(QelAvA, AllocationFailureIsAnErrorWithStatusTwo) {
  const uint32_t valueCount = 0x40000000u;  // 4 GiB of floats
  const std::string path = dbFile("sparse.db", profileDbHead(1, valueCount, {3}));
  // Extends the file with a hole to its full size, 12 header bytes plus one 4-byte length plus the
  // values, without writing 4 GiB. At its original size it would be reported as too short before
  // memory became the issue.
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(16 + 4ull * valueCount)), 0);
  // ulimit -v counts in KiB, so the limit is about 1 GB, well under the 4 GiB needed. The limit is
  // set in the shell and survives exec, which also makes the program's exit status the one
  // collected.
  const RunResult r =
      runCommand({"/bin/sh", "-c", std::string("ulimit -v 1000000; exec '") + QEL_AVA_PATH + "' '" + path + "' -nw"});
  EXPECT_EQ(r.out, "Error, not enough memory\n");
  EXPECT_EQ(r.status, 2);
  // Removed as soon as the test is done instead of staying until the scratch folder is cleared at
  // exit.
  unlink(path.c_str());
}
#endif

TEST(QelAvA, UnwritableOutputIsAFailure) {
  const std::string path = dbFile("full.db", encodeProfileDb(1, {{1, 2, 3}, {4, 5, 6}}));
  // Writes to /dev/full fail with "no space left". Buffered output may meet that error as late as
  // the final flush, so the program has to check there too. Both streams are redirected inside the
  // shell, which leaves the exit status as the one thing to test.
  const RunResult r = runCommand({"/bin/sh", "-c", std::string("exec '") + QEL_AVA_PATH + "' '" + path +
                                                       "' -sw >/dev/full 2>/dev/null"});
  EXPECT_EQ(r.status, 2);
}
