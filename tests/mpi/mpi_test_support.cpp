/*
 * Builds databases for the all-pairs program tests and works out, independently of the programs
 * under test, the table that a selection must give. The databases come either from qelMkDB run on
 * the bundled examples or from seeded random walks written directly, both with a names file beside
 * them. For the table, every pair is scored once into a full symmetric matrix while the same
 * scores feed the background samples. After that each entry's partners are filtered, sorted, cut
 * and written with their E-values. All rows must be scored before the first background is taken.
 */
#include "mpi_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

#include "db_format.h"
#include "load_db.h"
#include "normalised_score.h"
#include "entry_names.h"
#include "background_sample.h"
#include "pair_selection.h"
#include "pair_table.h"
#include "process_db.h"
#include "profile_fixtures.h"

void buildExampleDb(const std::string& path, const std::string& method) {
  std::vector<std::string> build = {QEL_MKDB_PROGRAM, "-q", method, "--avadb", path};
  for (const std::string& p : examplePaths()) build.push_back(p);
  const RunResult made = runProgram(build);
  // A fatal assertion leaves just this helper. The calling test goes on and would then fail on the
  // missing database.
  ASSERT_EQ(made.status, 0) << made.err;
}

void buildGeneratedDb(const std::string& path, uint32_t count, uint32_t dim, uint32_t seed) {
  // A fixed seed makes the database the same on each run with the same library, so a failure can
  // be repeated.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<uint32_t> length(1, 120);
  std::vector<std::vector<float>> profiles;
  for (uint32_t e = 0; e < count; ++e) {
    // Entries 5, 22, 39 and so on repeat entries 2, 11, 19. Since e / 2 is smaller than e, the
    // original is already there. Equal profiles give equal scores, which puts the tie-breaking to
    // the test.
    if (e % 17 == 5) profiles.push_back(profiles[e / 2]);  // a twin: ties
    else profiles.push_back(randomWalkProfile(rng, length(rng), dim));
  }
  writeFile(path, encodeProfileDb(dim, profiles));
  std::string names;
  // One line per entry with name, length and, for entries 1, 4, 7 and so on, a chain. The length
  // is the number of floats divided by dim, and readEntryNames() is later given the database's own
  // lengths along with this file.
  for (uint32_t e = 0; e < count; ++e)
    names += "gen/e" + std::to_string(e) + ".pdb\t" + std::to_string(profiles[e].size() / dim) +
             (e % 3 == 1 ? "\tB" : "") + "\n";
  writeFile(path + ".names", names);
}

std::string expectedTable(const std::string& dbPath, const char* method, const SelectionRule& rule,
                          double maxEvalue) {
  AvaMethod ava = AvaMethod::Global;
  EXPECT_TRUE(parseAvaMethod(std::string(method).substr(0, 3).c_str(), ava));  // -sw2 is -sw
  ProfileDb db;
  std::string message;
  EXPECT_EQ(loadAvaDb(dbPath, ava, db, message), 0) << message;
  const uint32_t n = db.entryCount;
  std::vector<NamesEntry> names;
  std::string error;
  EXPECT_TRUE(readEntryNames(dbPath + ".names", entryLengths(db), n, names, error)) << error;

  std::vector<std::vector<float>> matrix(n, std::vector<float>(n, 0.0f));
  std::vector<float> row(n);
  BackgroundSamples samples;
  startBackgroundSamples(&samples, n);
  const uint32_t* lengths = entryLengths(db);
  for (uint32_t i = 0; i < n; ++i) {
    // The row holds just the pairs with j > i, hence the index j - i - 1: for i = 1, row[0] is the
    // pair (1, 2). Each pair is mirrored into the matrix and offered once to the samples.
    scoreRow(db, ava, i, row.data());
    for (uint32_t j = i + 1; j < n; ++j) {
      matrix[i][j] = matrix[j][i] = row[j - i - 1];
      offerSamplePair(&samples, i, j, row[j - i - 1], lengths[i], lengths[j]);
    }
  }
  const BackgroundOptions backgroundOptions = pairBackgroundOptions(ava == AvaMethod::Local, db.dim);
  std::ostringstream out;
  TableSink table;
  beginTable(&table, out, TableFormat::tsv, kPairColumns);
  const auto norm = [&](uint32_t i, uint32_t j) {
    return normalisedScore(ava == AvaMethod::Local, matrix[i][j], lengths[i], lengths[j]);
  };
  for (uint32_t i = 0; i < n; ++i) {
    std::vector<uint32_t> partners;
    for (uint32_t j = 0; j < n; ++j)
      if (j != i && (!rule.hasMin || matrix[i][j] >= rule.minScore) && (!rule.hasMinNorm || norm(i, j) >= rule.minNorm))
        partners.push_back(j);
    // NaN ranks after all numbers and ties with another NaN. A plain > on floats would break the
    // strict weak ordering that std::sort requires.
    const auto before = [](float x, float y) {  // -1, 0, 1: x first, neither, y first
      if (std::isnan(x) != std::isnan(y)) return std::isnan(y) ? -1 : 1;
      if (!std::isnan(x) && x != y) return x > y ? -1 : 1;
      return 0;
    };
    std::sort(partners.begin(), partners.end(), [&](uint32_t a, uint32_t b) {
      // Normalised score first if the rule asks for it, then raw score, then the lower entry
      // number. No two partners compare equal, so the cut at topK is unambiguous.
      const int byNorm = rule.byNorm ? before(norm(i, a), norm(i, b)) : 0;
      if (byNorm != 0) return byNorm < 0;
      const int byRaw = before(matrix[i][a], matrix[i][b]);
      if (byRaw != 0) return byRaw < 0;
      return a < b;
    });
    // A topK of 0 means no limit.
    if (rule.topK && partners.size() > rule.topK) partners.resize(rule.topK);
    const ScoreBackground background = takeEntryBackground(&samples, i, lengths[i], backgroundOptions);
    for (uint32_t j : partners) {
      const float raw = matrix[i][j];
      const double evalue = profileEvalue(background, raw, lengths[j]);
      // The E-value limit applies after the topK cut, so an entry may end with fewer rows than
      // topK. The negated comparison also drops a NaN E-value, and a NaN limit switches the test
      // off.
      if (!std::isnan(maxEvalue) && !(evalue <= maxEvalue)) continue;
      writePairRow(&table, i, names[i], j, names[j], raw,
                   normalisedScore(ava == AvaMethod::Local, raw, lengths[i], lengths[j]), evalue, background.source);
    }
  }
  // lengths was obtained from db, so the release waits until the last row is written.
  releaseProfileDb(db);
  return out.str();
}
