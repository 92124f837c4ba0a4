// Names file and matrix readers, partner selection, clusters: in process,
// on small hand-checked fixtures.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "all_pairs_scan.h"
#include "ava_matrix.h"
#include "clusters.h"
#include "names_file.h"
#include "partners.h"

namespace {

// Feeds small texts from string streams to the names reader, the matrix reader, the all-pairs scan
// and the greedy clustering, and compares entries, rows, tables and error texts with values worked
// out by hand. Scan tests share a five-entry fixture: fixtureNames parses kNames, and scan runs
// kMatrix against it and returns the printed table. One test generates 500 entries instead,
// because fitting a background per query takes far more partners than the fixture has. A matrix
// holds a pair once, while the table can list it from both sides.
TEST(NamesFile, ReadsTwoAndThreeColumnsEscapesAndATrailer) {
  std::istringstream in("dir/a\\tb.pdb\t120\n/x/c.cif.gz\t98\tB\r\nplain\t7\t\n#db size=123\tcrc=9\n");
  NamesFile names;
  std::string error;
  ASSERT_TRUE(readNames(in, &names, &error)) << error;
  ASSERT_EQ(names.entries.size(), 3u);
  EXPECT_EQ(names.entries[0].path, "dir/a\tb.pdb");
  EXPECT_EQ(names.entries[0].residues, 120u);
  EXPECT_EQ(names.entries[0].chain, "");
  EXPECT_EQ(names.entries[1].path, "/x/c.cif.gz");
  EXPECT_EQ(names.entries[1].chain, "B");
  EXPECT_EQ(names.entries[2].chain, "");
  EXPECT_EQ(names.trailer, "#db size=123\tcrc=9");
}

// The chain column is escaped as the path is (a table writes it escaped once).
TEST(NamesFile, ChainsAreUnescapedAsPathsAre) {
  // In the file the first chain is A followed by two backslashes, which stands for A and one
  // backslash. The second holds a backslash and the letter t, which stands for a tab inside the
  // name and must not split the column.
  std::istringstream in("a.pdb\t12\tA\\\\\nb.pdb\t9\tx\\ty\n");
  NamesFile names;
  std::string error;
  ASSERT_TRUE(readNames(in, &names, &error)) << error;
  ASSERT_EQ(names.entries.size(), 2u);
  EXPECT_EQ(names.entries[0].chain, "A\\");
  EXPECT_EQ(names.entries[1].chain, "x\ty");
}

TEST(NamesFile, RefusesABadLineBeforeTheLast) {
  // The bad line stands before the last one, since a last line that is no entry can be taken as
  // the trailer. The cases are a missing tab, a residue count that is no number, one of 2^32,
  // which is one too large for 32 bits, a fourth column that is no number, and an empty line.
  const char* const bad[] = {"a\t1\nno tab\nb\t2\n", "a\t1\nb\tx\nc\t3\n", "a\t1\nb\t4294967296\nc\t3\n",
                             "a\t1\nb\t2\tA\tB\nc\t3\n", "\na\t1\n"};
  for (const char* text : bad) {
    std::istringstream in(text);
    NamesFile names;
    std::string error;
    EXPECT_FALSE(readNames(in, &names, &error)) << text;
    EXPECT_NE(error.find("line "), std::string::npos) << error;
  }
  NamesFile names;
  std::string error;
  EXPECT_FALSE(readNamesFile("/nonexistent/db.names", &names, &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);
  EXPECT_FALSE(readNamesFile("/", &names, &error));
}

// Every program reads names files with this one reader: what each reading
// asks for on one file, and what each refuses.
TEST(NamesFile, EveryReadingOfOneFile) {
  const std::string identity = "#qel-db\tsize=12\tcrc32=0000abcd";
  const std::string text = "dir/a\\tb.pdb\t12\tA\nC:\\data\\x.pdb\t9\t\t3\n" + identity + "\n";
  std::istringstream in(text);
  NamesFile names;
  std::string error;
  // keepWritten asks for the path texts as they stood in the file besides the decoded ones, and
  // identityOnly accepts no trailer but an identity line.
  NamesReading written;
  written.keepWritten = written.identityOnly = true;
  ASSERT_TRUE(readNames(in, &names, &error, written)) << error;
  ASSERT_EQ(names.entries.size(), 2u);
  EXPECT_EQ(names.entries[0].path, "dir/a\tb.pdb");
  EXPECT_EQ(names.entries[0].global, kNoGlobalIndex);
  EXPECT_EQ(names.entries[1].path, "C:\\data\\x.pdb");  // a backslash before another letter stays
  EXPECT_EQ(names.entries[1].global, 3u);
  EXPECT_EQ(names.written, (std::vector<std::string>{"dir/a\\tb.pdb", "C:\\data\\x.pdb"}));
  EXPECT_TRUE(names.hasIdentity);
  EXPECT_EQ(names.identity.crc32, 0xabcdu);
  EXPECT_EQ(names.trailer, identity);

  const struct {
    const char* label;
    std::string text;
    NamesReading reading;
    const char* error;  // "" when read
  } cases[] = {
      {"any trailer", "a\t1\nnotes\n", {}, ""},
      {"only the identity as trailer", "a\t1\nnotes\n", {false, true, false}, "line 2 is not NAME<TAB>RESIDUES[<TAB>CHAIN]"},
      {"one line, not an entry", "no tab here\n", {false, true, false}, "line 1 is not NAME<TAB>RESIDUES[<TAB>CHAIN]"},
      {"a shard's entries", "a\t1\tA\t0\n" + identity + "\n", {false, false, true}, ""},
      {"a shard's entry without GLOBAL", "a\t1\tA\t0\nb\t2\tB\n" + identity + "\n", {false, false, true},
       "line 2 is not NAME<TAB>RESIDUES<TAB>CHAIN<TAB>GLOBAL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::istringstream one(c.text);
    error.clear();
    // An empty expected text means the read must succeed. The next check compares just the
    // beginning of the message, so more may follow the quoted part.
    EXPECT_EQ(readNames(one, &names, &error, c.reading), std::string(c.error).empty());
    EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error);
  }
}

// Reads rows until the reader reports the end or an error, and returns the error text, or "" at a
// proper end. Rows are appended, and those read before an error stay in the vector.
std::string readAll(const std::string& text, std::vector<std::vector<float>>* rows) {
  std::istringstream in(text);
  AvaMatrixReader reader;
  startAvaMatrix(&reader, in);
  std::vector<float> scores;
  std::string error;
  for (;;) {
    const AvaRead r = readAvaRow(&reader, &scores, &error);
    if (r == AvaRead::error) return error;
    if (r == AvaRead::end) return "";
    rows->push_back(scores);
  }
}

TEST(AvaMatrix, ReadsTheTriangleLineByLine) {
  std::vector<std::vector<float>> rows;
  // The first row fixes the size: 3 scores mean 4 entries, so the rows hold 3, 2, 1 and 0 scores,
  // the last being a blank line.
  EXPECT_EQ(readAll("0.5\t2.51201e-17\t3\t\n1\t0\t\n7\t\n\n", &rows), "");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (std::vector<float>{0.5f, 2.51201e-17f, 3.0f}));
  EXPECT_TRUE(rows[3].empty());
  rows.clear();
  EXPECT_EQ(readAll("", &rows), "");
  EXPECT_TRUE(rows.empty());
  // A lone newline is the triangle of one entry, with one empty row, whereas empty text has no row
  // and no error.
  EXPECT_EQ(readAll("\n", &rows), "");
  EXPECT_EQ(rows.size(), 1u);
  rows.clear();
  EXPECT_EQ(readAll("4\t\n", &rows), "matrix ends after 1 of 2 rows");
}

TEST(AvaMatrix, RefusesMalformedMatrices) {
  // Expected row lengths follow from the first line, so two scores there demand rows of 1 and 0
  // after it. A score needs its tab even at the end of a row, an empty field is no number, and
  // 1e99 is refused because it does not fit a float.
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"1\t2\t\n3\t\n", "ends after 2 of 3 rows"},
      {"1\t2\t\n3\t4\t\n\n", "has 2 scores, 1 expected"},
      {"1\t2\n3\t\n\n", "not followed by a tab"},
      {"1\tx\t\n3\t\n\n", "field 2: not a finite number"},
      {"1\tnan\t\n3\t\n\n", "not a finite number"},
      {"1\t1e99\t\n3\t\n\n", "not a finite number"},
      {"1\t\t\n3\t\n\n", "not a finite number"},
      {"1\t\n\nextra\n", "text after the 2 rows"},
  };
  for (const auto& c : cases) {
    std::vector<std::vector<float>> rows;
    const std::string error = readAll(c.text, &rows);
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " -> " << error;
  }
}

// Five entries; lengths 11, 11, 26, 5, 1 (the last cannot be normalised).
const char* const kNames = "a\\tb.pdb\t11\nb.pdb\t11\nc.pdb\t26\nd.pdb\t5\tB\ne.pdb\t1\n";
// Upper triangle without the diagonal: the first line holds pairs (0,1) to (0,4), the next (1,2)
// to (1,4), and the blank line belongs to entry 4. The local norms expected below equal raw /
// sqrt((Li - 1) * (Lj - 1)): for (0,2), 10 / sqrt(10 * 25) = 0.632456. Length 1 makes the divisor
// 0, and such pairs get norm 0.
const char* const kMatrix = "5\t10\t2\t0\t\n10\t5\t0\t\n1\t0\t\n0\t\n\n";

NamesFile fixtureNames() {
  std::istringstream in(kNames);
  NamesFile names;
  std::string error;
  EXPECT_TRUE(readNames(in, &names, &error)) << error;
  return names;
}

// The long table of the fixture; E-values off unless base asks for them
// (they have tests of their own).
std::string scan(const AllPairsOptions& base, AllPairsScan* result, std::string* error, bool evalues = false) {
  std::istringstream matrix(kMatrix);
  std::ostringstream out;
  // Works on a copy because pairsOut points at the local stream, which is gone once the function
  // returns; base stays reusable for the next call.
  AllPairsOptions options = base;
  options.pairsOut = &out;
  options.evalues = evalues;
  if (!scanAllPairs(matrix, fixtureNames(), options, result, error)) return "failed";
  return out.str();
}

// Ranks by raw score and takes the lower index on a tie. Entry 1 has raw 5 with both 0 and 3 and
// keeps 0 as its second partner, although (1,3) has the higher norm. Entry 4 scores 0 with
// everyone and still gets 0 and 1, as a top count without a minimum does not drop zero scores.
TEST(AllPairsScan, TopKeepsTheBestPartnersOfBothDirectionsWithTies) {
  AllPairsOptions options;
  options.local = true;
  options.selection.top = 2;
  AllPairsScan result;
  std::string error;
  EXPECT_EQ(scan(options, &result, &error),
            "i\tj\tname_i\tchain_i\tname_j\tchain_j\traw\tnorm\tevalue\tevalue_source\n"
            "0\t2\ta\\tb.pdb\t\tc.pdb\t\t10\t0.632456\t\t\n"
            "0\t1\ta\\tb.pdb\t\tb.pdb\t\t5\t0.5\t\t\n"
            "1\t2\tb.pdb\t\tc.pdb\t\t10\t0.632456\t\t\n"
            "1\t0\tb.pdb\t\ta\\tb.pdb\t\t5\t0.5\t\t\n"
            "2\t0\tc.pdb\t\ta\\tb.pdb\t\t10\t0.632456\t\t\n"
            "2\t1\tc.pdb\t\tb.pdb\t\t10\t0.632456\t\t\n"
            "3\t1\td.pdb\tB\tb.pdb\t\t5\t0.790569\t\t\n"
            "3\t0\td.pdb\tB\ta\\tb.pdb\t\t2\t0.316228\t\t\n"
            "4\t0\te.pdb\t\ta\\tb.pdb\t\t0\t0\t\t\n"
            "4\t1\te.pdb\t\tb.pdb\t\t0\t0\t\t\n")
      << error;
  EXPECT_EQ(result.entries, 5u);
  EXPECT_EQ(result.cells, 10u);
}

TEST(AllPairsScan, MinimumsSelectByNormalisedOrRawScore) {
  AllPairsOptions options;
  options.local = true;
  options.selection.useMinNorm = true;
  options.selection.minNorm = 0.6f;
  AllPairsScan result;
  std::string error;
  EXPECT_EQ(scan(options, &result, &error),
            "i\tj\tname_i\tchain_i\tname_j\tchain_j\traw\tnorm\tevalue\tevalue_source\n"
            "0\t2\ta\\tb.pdb\t\tc.pdb\t\t10\t0.632456\t\t\n"
            "1\t2\tb.pdb\t\tc.pdb\t\t10\t0.632456\t\t\n"
            "1\t3\tb.pdb\t\td.pdb\tB\t5\t0.790569\t\t\n"
            "2\t0\tc.pdb\t\ta\\tb.pdb\t\t10\t0.632456\t\t\n"
            "2\t1\tc.pdb\t\tb.pdb\t\t10\t0.632456\t\t\n"
            "3\t1\td.pdb\tB\tb.pdb\t\t5\t0.790569\t\t\n");
  // Global matrices are normalised already: norm = raw.
  options.local = false;
  options.selection = PartnerSelection();
  options.selection.useMinRaw = true;
  options.selection.minRaw = 5;
  // The minimum works together with the top count: entry 3's best raw score, 5, just meets it and
  // stays, while entry 4 gets no row.
  options.selection.top = 1;
  EXPECT_EQ(scan(options, &result, &error),
            "i\tj\tname_i\tchain_i\tname_j\tchain_j\traw\tnorm\tevalue\tevalue_source\n"
            "0\t2\ta\\tb.pdb\t\tc.pdb\t\t10\t10\t\t\n"
            "1\t2\tb.pdb\t\tc.pdb\t\t10\t10\t\t\n"
            "2\t0\tc.pdb\t\ta\\tb.pdb\t\t10\t10\t\t\n"
            "3\t1\td.pdb\tB\tb.pdb\t\t5\t5\t\t\n");
}

// Ranked by the normalised score, entry 1 keeps d.pdb (raw 5, norm 0.79)
// before c.pdb (raw 10, norm 0.63).
TEST(AllPairsScan, TopByTheNormalisedScore) {
  AllPairsOptions options;
  options.local = true;
  options.selection.top = 1;
  options.selection.byNorm = true;
  AllPairsScan result;
  std::string error;
  EXPECT_EQ(scan(options, &result, &error),
            "i\tj\tname_i\tchain_i\tname_j\tchain_j\traw\tnorm\tevalue\tevalue_source\n"
            "0\t2\ta\\tb.pdb\t\tc.pdb\t\t10\t0.632456\t\t\n"
            "1\t3\tb.pdb\t\td.pdb\tB\t5\t0.790569\t\t\n"
            "2\t0\tc.pdb\t\ta\\tb.pdb\t\t10\t0.632456\t\t\n"
            "3\t1\td.pdb\tB\tb.pdb\t\t5\t0.790569\t\t\n"
            "4\t0\te.pdb\t\ta\\tb.pdb\t\t0\t0\t\t\n")
      << error;
  // Every partner, in the order of the normalised score.
  options.selection.top = 0;
  // A top count of 0 sets no limit, yet byNorm still orders the rows, so (1,3) comes directly
  // before (1,2).
  const std::string all = scan(options, &result, &error);
  EXPECT_NE(all.find("1\t3\tb.pdb\t\td.pdb\tB\t5\t0.790569\t\t\n1\t2\t"), std::string::npos) << all;
}

TEST(AllPairsScan, RefusesAMatrixOfAnotherSize) {
  std::istringstream matrix("1\t\n\n");
  AllPairsOptions options;
  AllPairsScan result;
  std::string error;
  EXPECT_FALSE(scanAllPairs(matrix, fixtureNames(), options, &result, &error));
  EXPECT_EQ(error, "the matrix has 2 entries, the names file 5");
  std::istringstream empty("");
  EXPECT_FALSE(scanAllPairs(empty, fixtureNames(), options, &result, &error));
  EXPECT_NE(error.find("empty"), std::string::npos);
}

TEST(AllPairsScan, CollectsClusterPairsAndLevels) {
  AllPairsOptions options;
  options.local = true;
  options.collectClusterPairs = true;
  // At 0.55 the pairs (0,2), (1,2) and (1,3) are kept, in the order of the matrix, and (0,1) with
  // 0.5 is not.
  options.clusterMin = 0.55f;
  options.collectLevels = true;
  std::istringstream matrix(kMatrix);
  AllPairsScan result;
  std::string error;
  ASSERT_TRUE(scanAllPairs(matrix, fixtureNames(), options, &result, &error)) << error;
  ASSERT_EQ(result.clusterPairs.size(), 3u);
  EXPECT_EQ(result.clusterPairs[0].i, 0u);
  EXPECT_EQ(result.clusterPairs[0].j, 2u);
  EXPECT_EQ(result.clusterPairs[2].i, 1u);
  EXPECT_EQ(result.clusterPairs[2].j, 3u);
  ASSERT_EQ(result.levels.size(), 10u);
  EXPECT_EQ(result.levels[levelIndex(5, 0, 1)], 128);  // 0.5 * 255 rounded
  EXPECT_EQ(result.levels[levelIndex(5, 1, 3)], scoreLevel(0.790569f));
  EXPECT_EQ(result.levels[levelIndex(5, 3, 4)], 0);
  EXPECT_EQ(scoreLevel(1.5f), 255);
  EXPECT_EQ(scoreLevel(-1.0f), 0);
}

TEST(AllPairsScan, ASmallDatabaseGetsFallbackEvaluesAndTheirLimit) {
  AllPairsOptions options;
  options.local = true;
  options.background.method = "-sw2";
  AllPairsScan result;
  std::string error;
  const std::string table = scan(options, &result, &error, true);
  // Four partners per entry are too few for a fit, so the E-values come from the fallback model,
  // and the last column says so in each of the 5 * 4 rows.
  EXPECT_EQ(result.fallbackEntries, 5u);
  std::istringstream in(table);
  std::string line;
  std::getline(in, line);
  size_t rows = 0;
  while (std::getline(in, line)) {
    ++rows;
    EXPECT_EQ(line.substr(line.rfind('\t') + 1), "fallback") << line;
  }
  EXPECT_EQ(rows, 20u);
  options.maxEvalue = 0;
  EXPECT_EQ(scan(options, &result, &error, true),
            "i\tj\tname_i\tchain_i\tname_j\tchain_j\traw\tnorm\tevalue\tevalue_source\n");
}

// A matrix of n unrelated entries: Gumbel scores of location 9 and scale 2.5,
// lengths 50..349.
struct GeneratedMatrix {
  std::string names, matrix;
};

GeneratedMatrix unrelatedEntries(size_t n) {
  std::mt19937_64 rng(21);
  // The lower bound keeps log away from 0, where the formula below would give an infinite score
  // instead of one the matrix reader accepts.
  std::uniform_real_distribution<double> unit(1e-12, 1.0);
  GeneratedMatrix g;
  for (size_t k = 0; k < n; ++k) g.names += "e" + std::to_string(k) + ".pdb\t" + std::to_string(50 + k * 300 / n) + "\n";
  std::ostringstream m;
  for (size_t i = 0; i < n; ++i) {
    // Inverse of the Gumbel distribution function: unit(rng) = 0.5 gives 9 - 2.5 * ln(0.693147) =
    // 9.92. For i = n - 1 the inner loop has nothing to do, which leaves the blank closing row.
    for (size_t j = i + 1; j < n; ++j) m << static_cast<float>(9.0 - 2.5 * std::log(-std::log(unit(rng)))) << '\t';
    m << '\n';
  }
  g.matrix = m.str();
  return g;
}

TEST(AllPairsScan, EveryEntryOfALargerDatabaseHasItsOwnFit) {
  const size_t n = 500;
  const GeneratedMatrix g = unrelatedEntries(n);
  std::istringstream namesIn(g.names), matrix(g.matrix);
  NamesFile names;
  std::string error;
  ASSERT_TRUE(readNames(namesIn, &names, &error)) << error;
  std::ostringstream out;
  AllPairsOptions options;
  options.local = true;
  options.pairsOut = &out;
  options.keepBackgrounds = true;
  AllPairsScan result;
  ASSERT_TRUE(scanAllPairs(matrix, names, options, &result, &error)) << error;
  EXPECT_EQ(result.fallbackEntries, 0u);
  ASSERT_EQ(result.backgrounds.size(), n);
  for (const ScoreBackground& b : result.backgrounds) {
    EXPECT_EQ(b.source, BackgroundSource::query);
    EXPECT_EQ(b.searched, n - 1);
    EXPECT_NEAR(b.scale, 2.5, 0.4);
  }
  // Unrelated entries only: about E of each entry's partners have an E-value of at most E.
  std::istringstream in(out.str());
  std::string line;
  std::getline(in, line);
  size_t atMost1 = 0, atMost10 = 0, rows = 0;
  while (std::getline(in, line)) {
    // Finds the tab before the last one, so the text after it starts with the E-value; stod stops
    // at the tab that precedes the source column.
    const size_t tab = line.rfind('\t', line.rfind('\t') - 1);
    const double e = std::stod(line.substr(tab + 1));
    atMost1 += e <= 1;
    atMost10 += e <= 10;
    ++rows;
  }
  EXPECT_EQ(rows, n * (n - 1));
  // By the meaning of an E-value a query finds about one unrelated partner at 1 and about ten at
  // 10. The counts are therefore averaged over the n queries, with room for the scatter of a
  // random sample.
  EXPECT_NEAR(static_cast<double>(atMost1) / n, 1.0, 0.35);
  EXPECT_NEAR(static_cast<double>(atMost10) / n, 10.0, 1.5);

  std::ostringstream backgrounds;
  writeBackgroundTable(backgrounds, TableFormat::tsv, names, result.backgrounds);
  std::istringstream rowsIn(backgrounds.str());
  std::getline(rowsIn, line);
  EXPECT_EQ(line, "entry\tname\tchain\tsource\tlocation\tslope\tscale\tcentre\tsearched");
  std::getline(rowsIn, line);
  EXPECT_EQ(line.rfind("0\te0.pdb\t\tquery\t", 0), 0u) << line;
  EXPECT_EQ(line.substr(line.rfind('\t') + 1), "499");
}

std::vector<uint32_t> memberEntries(const Cluster& c) {
  std::vector<uint32_t> out;
  for (const ClusterMember& m : c.members) out.push_back(m.entry);
  return out;
}

// 0 takes 1-4; 5's neighbours are all taken by then, so 6 (with 7 and 8)
// comes next, then 9 with 10, and 5 is left alone.
TEST(Clusters, GreedySetCoverUpdatesCountsAndBreaksTiesByIndex) {
  const std::vector<ScoredPair> pairs = {
      {0, 1, 1, 0.7f}, {0, 2, 1, 0.9f}, {0, 3, 1, 0.7f}, {0, 4, 1, 0.8f}, {1, 5, 1, 0.6f}, {2, 5, 1, 0.6f},
      {3, 5, 1, 0.6f}, {6, 7, 1, 0.6f}, {6, 8, 1, 0.6f}, {9, 10, 1, 0.6f}};
  // Members are sorted by falling norm, then by index: 2 (0.9), 4 (0.8), then 1 and 3 (0.7 each).
  // Entries 9 and 10 have one neighbour each, so the lower index becomes the representative.
  const std::vector<Cluster> clusters = greedySetCover(11, pairs);
  ASSERT_EQ(clusters.size(), 4u);
  EXPECT_EQ(clusters[0].representative, 0u);
  EXPECT_EQ(memberEntries(clusters[0]), (std::vector<uint32_t>{2, 4, 1, 3}));
  EXPECT_EQ(clusters[1].representative, 6u);
  EXPECT_EQ(memberEntries(clusters[1]), (std::vector<uint32_t>{7, 8}));
  EXPECT_EQ(clusters[2].representative, 9u);
  EXPECT_EQ(memberEntries(clusters[2]), (std::vector<uint32_t>{10}));
  EXPECT_EQ(clusters[3].representative, 5u);
  EXPECT_TRUE(clusters[3].members.empty());
  EXPECT_EQ(clusterOrder(clusters), (std::vector<uint32_t>{0, 2, 4, 1, 3, 6, 7, 8, 9, 10, 5}));
  EXPECT_TRUE(greedySetCover(0, {}).empty());
  EXPECT_EQ(greedySetCover(3, {}).size(), 3u);
}

}  // namespace
