// Selection of pairs: the order within an entry, top K and minimum against a
// brute-force pick from the whole matrix, the names file and the table row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

#include "entry_names.h"
#include "normalised_score.h"
#include "pair_selection.h"
#include "pair_table.h"
#include "tool_test_support.h"

namespace {

// Every partner of entry e from a full symmetric matrix, picked by sorting.
std::vector<Candidate> bruteForce(const std::vector<std::vector<float>>& m, uint32_t e, const SelectionRule& rule) {
  std::vector<Candidate> all;
  // The minimum is inclusive, and a NaN score fails the comparison, so a rule with a minimum drops
  // NaN partners while a rule without one keeps them.
  for (uint32_t j = 0; j < m.size(); ++j)
    if (j != e && (!rule.hasMin || m[e][j] >= rule.minScore)) all.push_back({m[e][j], j});
  // NaN needs its own branch: compared with > alone it would look equal to every number, and
  // std::sort would not get a valid ordering. Numbers come first, larger before smaller, and equal
  // scores or two NaNs fall back to the lower partner index, so the order is total and ranks can
  // be compared exactly.
  std::sort(all.begin(), all.end(), [](const Candidate& a, const Candidate& b) {
    const bool an = std::isnan(a.score), bn = std::isnan(b.score);
    if (an != bn) return bn;
    if (!an && a.score != b.score) return a.score > b.score;
    return a.partner < b.partner;
  });
  // A topK of 0 means no limit.
  if (rule.topK && all.size() > rule.topK) all.resize(rule.topK);
  return all;
}

}  // namespace

TEST(PairSelection, EqualsBruteForceWithTiesAndNaN) {
  std::mt19937 rng(11);
  const uint32_t n = 60;
  std::uniform_int_distribution<int> level(0, 9);  // few distinct values: many ties
  std::vector<std::vector<float>> m(n, std::vector<float>(n, 0.0f));
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t j = i + 1; j < n; ++j) {
      const int l = level(rng);
      // Level 0 gives NaN, level 1 gives -0.0 and levels 2 to 9 give 1.0 to 4.5. Every score is
      // thus a multiple of 0.5, and the minima 3.0 and 2.5 below are hit exactly by levels 6 and
      // 5, which tests the inclusive bound.
      m[i][j] = m[j][i] = l == 0 ? std::numeric_limits<float>::quiet_NaN() : l == 1 ? -0.0f : 0.5f * l;
    }
  // K = n is more than the n - 1 = 59 partners an entry has, so nothing may be cut there. The
  // minimum of -1 lets every number through and removes only the NaNs.
  const SelectionRule rules[] = {{1, false, 0.0f}, {5, false, 0.0f}, {0, true, 3.0f},
                                 {4, true, 2.5f},  {n, false, 0.0f}, {0, true, -1.0f}};
  for (const SelectionRule& rule : rules) {
    CandidateStore store;
    // Each row i holds only partners i + 1 onwards, so a pair is offered once and has to count for
    // both of its entries. Row 59 has no partners: its length is 0, and the index falls back to i
    // to stay inside the row.
    initCandidateStore(store, rule, n);
    // Rows offered out of order, as blocks finish.
    for (uint32_t i : {7u, 0u, 59u, 30u}) offerRow(store, i, &m[i][i + 1 < n ? i + 1 : i], n - 1 - i);
    for (uint32_t i = 0; i < n; ++i)
      if (i != 7 && i != 0 && i != 59 && i != 30) offerRow(store, i, m[i].data() + i + 1, n - 1 - i);
    for (uint32_t e = 0; e < n; ++e) {
      // The stored candidates are compared only after finishSelection, since the expected list is
      // already sorted and cut.
      std::vector<Candidate> got = candidatesOf(store, e);
      finishSelection(rule, got);
      const std::vector<Candidate> want = bruteForce(m, e, rule);
      ASSERT_EQ(got.size(), want.size()) << "entry " << e << " K " << rule.topK;
      for (size_t t = 0; t < got.size(); ++t) {
        EXPECT_EQ(got[t].partner, want[t].partner) << "entry " << e << " K " << rule.topK << " rank " << t;
        EXPECT_EQ(std::isnan(got[t].score), std::isnan(want[t].score));
      }
    }
  }
}

TEST(PairSelection, NormalisedScore) {
  EXPECT_EQ(normalisedScore(false, 3.0f, 10, 20), 3.0f);
  // A chain of length 1 makes the product of the lengths less one zero; the expected result is 0,
  // not a division by zero.
  EXPECT_EQ(normalisedScore(true, 3.0f, 1, 20), 0.0f);
  EXPECT_EQ(normalisedScore(true, 3.0f, 10, 20), 3.0f / std::sqrt(9.0f * 19.0f));
  // 69999 * 90000 is about 6.3e9, beyond 32-bit unsigned range, so the factors are converted to
  // float before they are multiplied.
  const float product = static_cast<float>(70000 - 1) * static_cast<float>(90001 - 1);  // rounded in float
  EXPECT_EQ(normalisedScore(true, 5.0f, 70000, 90001), 5.0f / std::sqrt(product));
}

TEST(PairTable, HeaderAndRow) {
  std::ostringstream out;
  TableSink table;
  beginTable(&table, out, TableFormat::tsv, kPairColumns);
  // The path holds a real tab, which must come out as a backslash and a t, or it would split the
  // row into an extra column.
  const NamesEntry a{"a\tb.pdb", 0, "A"}, b{"c.pdb", 0, ""};
  writePairRow(&table, 3, a, 1, b, 12.3456789f, 1e-7f);
  writePairRow(&table, 1, b, 3, a, 12.3456789f, 1e-7f, 2.5e-12, BackgroundSource::query);
  // With source none the E-value passed in is not printed. Both last columns stay empty, as in the
  // call without an E-value, and the row keeps its ten columns.
  writePairRow(&table, 1, b, 3, a, 12.3456789f, 1e-7f, 2.5e-12, BackgroundSource::none);
  EXPECT_EQ(out.str(),
            "i\tj\tname_i\tchain_i\tname_j\tchain_j\traw\tnorm\tevalue\tevalue_source\n"
            "3\t1\ta\\tb.pdb\tA\tc.pdb\t\t12.3457\t1e-07\t\t\n"
            "1\t3\tc.pdb\t\ta\\tb.pdb\tA\t12.3457\t1e-07\t2.5e-12\tquery\n"
            "1\t3\tc.pdb\t\ta\\tb.pdb\tA\t12.3457\t1e-07\t\t\n");
}

TEST(NamesFile, ReadsTwoAndThreeColumnsAndRefusesOthers) {
  TempDir dir;
  const uint32_t lengths[] = {12, 5, 7};
  struct Case {
    const char* text;
    bool ok;
    const char* error;  // part of the reason
  };
  // The accepted texts all describe the same three entries, so one set of checks below serves them
  // all. They differ in a trailing # line and in CRLF line ends, which must not end up in the
  // chain name.
  const Case cases[] = {
      {"x.pdb\t12\ny\\ty.pdb\t5\tB\nz.cif.gz\t7\tAA\n", true, ""},
      {"x.pdb\t12\ny\\ty.pdb\t5\tB\nz.cif.gz\t7\tAA\n#trailer line\n", true, ""},
      {"x.pdb\t12\r\ny\\ty.pdb\t5\tB\r\nz.cif.gz\t7\tAA\r\n", true, ""},
      {"x.pdb\t12\ny.pdb\t5\n", false, "2 lines for 3 entries"},
      {"x.pdb\t12\ny.pdb\t6\nz\t7\n", false, "line 2 has 6 residues"},
      {"x.pdb 12\ny.pdb\t5\nz\t7\n", false, "line 1 is not"},
      {"x.pdb\t12x\ny.pdb\t5\nz\t7\n", false, "line 1 is not"},
      {"x.pdb\t12\ny.pdb\t5\tB\tC\nz\t7\n", false, "line 2 is not"},
  };
  for (const Case& c : cases) {
    writeFile(dir / "db.names", c.text);
    std::vector<NamesEntry> names;
    std::string error;
    ASSERT_EQ(readEntryNames(dir / "db.names", lengths, 3, names, error), c.ok) << c.text << error;
    if (!c.ok) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      continue;
    }
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0].path, "x.pdb");
    EXPECT_EQ(names[0].chain, "");
    // The file holds a backslash and a t here; reading turns them back into a tab, the reverse of
    // what the table row does.
    EXPECT_EQ(names[1].path, "y\ty.pdb");
    EXPECT_EQ(names[1].chain, "B");
    EXPECT_EQ(names[2].chain, "AA");
  }
  std::vector<NamesEntry> names;
  std::string error;
  EXPECT_FALSE(readEntryNames(dir / "missing.names", lengths, 3, names, error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);
}
