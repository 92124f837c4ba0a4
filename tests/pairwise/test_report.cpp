// Report lines, prefix fields, counts and number formatting.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "report.h"

namespace {

// A chain whose residue letters are given; C-alphas spread along x.
struct LetterChain {
  // seq.coords borrows this vector's buffer, so points has to live as long as seq and must not
  // grow once the constructor is done.
  std::vector<_point> points;
  _seq seq;
  explicit LetterChain(const std::string& letters) {
    for (size_t k = 0; k < letters.size(); ++k)
      points.push_back({3.8f * static_cast<float>(k), static_cast<float>(k % 3), 0.5f * static_cast<float>(k % 2)});
    seq.length = static_cast<uint32_t>(letters.size());
    seq.residues = letters;
    // Taken after the loop because push_back can reallocate, which would leave an earlier pointer
    // dangling.
    seq.coords = points.data();
  }
};

std::string printed(const AlignmentReport& report) {
  std::ostringstream out;
  printReport(report, out);
  return out.str();
}

TEST(Report, LocalExampleWithGapAndMismatchedEndColumn) {
  const LetterChain a("..AKV"), b("...SRGV");
  AlignmentPath path;
  // Columns run from the end of the alignment to its start, and the report turns them round. Here
  // (4,6) is V/V, the gap column sets b[5] = G against '-', (3,4) is K/R and (2,3) is A/S, which
  // reads AK-V over SRGV.
  path.columns = {{ColumnKind::pair, 4, 6},
                  {ColumnKind::gapInA, 4, 5},
                  {ColumnKind::pair, 3, 4},
                  {ColumnKind::pair, 2, 3}};
  path.score = 2.25f;
  const AlignmentReport report = buildReport(a.seq, b.seq, path);
  EXPECT_EQ(report.line1, "2 AK-V");
  EXPECT_EQ(report.line2, "3 SRGV");
  // Two blanks cover the "2 " prefix and the third is the mismatched first column A/S. The inner
  // mismatch K/R and the gap show as dots.
  EXPECT_EQ(report.match, "   ..V");
  // Only the three pair columns count, not the gap, so one identical pair gives 1/3 = 33.3333 %.
  EXPECT_EQ(report.length, 3);
  EXPECT_EQ(report.identity, 1);
  const std::vector<std::string> lines = {"2 AK-V", "3 SRGV", "   ..V", "Alignment length: 3",
                                          "Percentage of matching residues: 33.3333 %", "Score: 2.25"};
  std::string expected;
  for (const std::string& line : lines) expected += line + "\n";
  const std::string text = printed(report);
  EXPECT_EQ(text.substr(0, expected.size()), expected);
  // Only the label is compared here; the RMSD value itself is left open.
  EXPECT_EQ(text.compare(expected.size(), 6, "RMSD: "), 0) << text;
}

TEST(Report, PrefixFieldIsAsWideAsTheLongerIndex) {
  const LetterChain a("GTA"), b("KKKKKKKKKKKKKA");
  AlignmentPath path;
  // The alignment starts at 0 in a and 12 in b, so "0" is padded to two characters before the
  // separating space.
  path.columns = {{ColumnKind::pair, 2, 13}, {ColumnKind::gapInB, 1, 12}, {ColumnKind::pair, 0, 12}};
  const AlignmentReport report = buildReport(a.seq, b.seq, path);
  EXPECT_EQ(report.line1, "0  GTA");
  EXPECT_EQ(report.line2, "12 K-A");
  EXPECT_EQ(report.match, "    .A");
}

TEST(Report, PercentagesPrintWithSixSignificantDigits) {
  struct Case {
    std::string a, b;
    const char* percentage;
  };
  const Case cases[] = {
      {"AAA", "AAK", "66.6667"}, {"AAAAAAAA", "AAAAAKKK", "62.5"}, {"AB", "AB", "100"}, {"AB", "KL", "0"}};
  for (const Case& c : cases) {
    const LetterChain a(c.a), b(c.b);
    AlignmentPath path;
    // The test-and-decrement visits size-1 down to 0 without the unsigned index wrapping inside
    // the body, and yields the end-to-start order.
    for (uint32_t k = static_cast<uint32_t>(c.a.size()); k-- > 0;) path.columns.push_back({ColumnKind::pair, k, k});
    const std::string text = printed(buildReport(a.seq, b.seq, path));
    EXPECT_NE(text.find("Percentage of matching residues: " + std::string(c.percentage) + " %\n"),
              std::string::npos)
        << text;
  }
}

TEST(Report, EmptyPathPrintsEmptyAlignment) {
  const LetterChain a("AG"), b("AG");
  // With no columns the three lines carry not even an index prefix, and the percentage and RMSD
  // are 0 rather than a division by zero.
  EXPECT_EQ(printed(buildReport(a.seq, b.seq, AlignmentPath{})),
            "\n\n\nAlignment length: 0\nPercentage of matching residues: 0 %\nScore: 0\nRMSD: 0\n");
}

TEST(Report, ConvertIntWritesPlainDecimal) {
  EXPECT_EQ(convertInt(0), "0");
  EXPECT_EQ(convertInt(12), "12");
  EXPECT_EQ(convertInt(-7), "-7");
  EXPECT_EQ(convertInt(1234567), "1234567");
}

TEST(Report, ScoresPrintInDefaultFormat) {
  const LetterChain a("AG"), b("AG");
  AlignmentPath path;
  path.columns = {{ColumnKind::pair, 1, 1}, {ColumnKind::pair, 0, 0}};
  // Six significant digits turn 123456.7 into 123457, while 1234567 needs an exponent. The newline
  // in each expected string proves that no further digits follow.
  const std::pair<float, const char*> cases[] = {
      {0.97100782f, "Score: 0.971008\n"}, {1.5e-7f, "Score: 1.5e-07\n"}, {57.0f, "Score: 57\n"},
      {123456.7f, "Score: 123457\n"}, {1234567.0f, "Score: 1.23457e+06\n"}};
  for (const auto& [score, line] : cases) {
    path.score = score;
    EXPECT_NE(printed(buildReport(a.seq, b.seq, path)).find(line), std::string::npos) << line;
  }
}

}  // namespace
