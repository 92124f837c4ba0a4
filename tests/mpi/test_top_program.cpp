// qelAvATop: the table equals the selection made from the full matrix; its
// command line and errors.
#include <gtest/gtest.h>

#include "mpi_test_support.h"

namespace {

std::vector<std::string> topArgs(const std::string& db, const char* method, const SelectionRule& rule,
                                 double maxEvalue = NAN) {
  // The defaults of SelectionRule add no options: each flag is given only when its field is set,
  // and a NaN maxEvalue leaves --max-evalue out.
  std::vector<std::string> args = {QEL_TOP_PROGRAM, db, method, "--threads", "2"};
  if (!std::isnan(maxEvalue)) args.insert(args.end(), {"--max-evalue", std::to_string(maxEvalue)});
  if (rule.topK) args.insert(args.end(), {"--top", std::to_string(rule.topK)});
  if (rule.hasMin) {
    std::ostringstream min;
    min << rule.minScore;
    // A raw minimum is passed as --min when it stands alone and as --min-raw beside a normalised
    // one, so both spellings get used. The last case of the first test becomes --top 2 --min-raw 3
    // --min-norm 0.1 --rank-by norm.
    args.insert(args.end(), {rule.hasMinNorm ? "--min-raw" : "--min", min.str()});
  }
  if (rule.hasMinNorm) {
    std::ostringstream min;
    min << rule.minNorm;
    args.insert(args.end(), {"--min-norm", min.str()});
  }
  if (rule.byNorm) args.insert(args.end(), {"--rank-by", "norm"});
  return args;
}

}  // namespace

TEST(AvaTopProgram, TableEqualsSelectionFromFullMatrix) {
  TempDir dir;
  // This database holds two-width profiles, which the -sw2 case below needs.
  buildGeneratedDb(dir / "gen.db", 150, 2, 21);
  buildExampleDb(dir / "ex.db", "-sw1");
  struct Case {
    std::string db;
    const char* method;
    SelectionRule rule;
  };
  const Case cases[] = {
      {dir / "gen.db", "-sw", {3, false, 0.0f}},  {dir / "gen.db", "-nw", {1, false, 0.0f}},
      {dir / "gen.db", "-sw", {0, true, 8.0f}},   {dir / "gen.db", "-nw", {4, true, 0.5f}},
      {dir / "ex.db", "-sw", {2, false, 0.0f}},   {dir / "ex.db", "-nw", {100, false, 0.0f}},
      {dir / "gen.db", "-sw2", {3, false, 0.0f, false, 0.0f, true}},
      {dir / "gen.db", "-sw", {0, false, 0.0f, true, 0.35f}},
      {dir / "ex.db", "-sw1", {2, true, 3.0f, true, 0.1f, true}},
  };
  for (const Case& c : cases) {
    const RunResult r = runProgram(topArgs(c.db, c.method, c.rule));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string want = expectedTable(c.db, c.method, c.rule);
    // More than three newlines means the header and at least three rows, so two nearly empty
    // tables cannot pass as equal.
    EXPECT_GT(std::count(want.begin(), want.end(), '\n'), 3);
    // The strings are compared inside EXPECT_TRUE so that a failure prints only the first 600
    // characters of each table.
    EXPECT_TRUE(r.out == want) << c.db << " " << c.method << " K " << c.rule.topK << "\n" << r.out.substr(0, 600)
                               << "\nwanted\n" << want.substr(0, 600);
    // Too few entries for a fit of each: the fallback's E-values, said on standard error.
    EXPECT_NE(r.err.find("from the fallback model of"), std::string::npos) << r.err;
  }
}

TEST(AvaTopProgram, EveryEntryOfALargerDatabaseHasItsOwnBackground) {
  TempDir dir;
  buildGeneratedDb(dir / "big.db", 400, 2, 5);
  // NaN runs without an E-value limit; 20 runs the same selection with one.
  for (const double maxEvalue : {static_cast<double>(NAN), 20.0}) {
    const SelectionRule rule{5, false, 0.0f};
    const RunResult r = runProgram(topArgs(dir / "big.db", "-sw", rule, maxEvalue));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string want = expectedTable(dir / "big.db", "-sw", rule, maxEvalue);
    EXPECT_TRUE(r.out == want) << r.out.substr(0, 600) << "\nwanted\n" << want.substr(0, 600);
    // Chains of a residue or two score 0 against all: no fit, the fallback for them alone.
    size_t fitted = 0, rows = 0;
    // The leading tab and the newline tie the match to the last column, so a name containing the
    // word is not counted.
    for (size_t at = want.find("\tquery\n"); at != std::string::npos; at = want.find("\tquery\n", at + 1)) ++fitted;
    // The search starts from the newline that ends the header, so only data rows count: a header
    // and two rows have three newlines and give 2.
    for (size_t at = want.find('\n'); (at = want.find('\n', at + 1)) != std::string::npos;) ++rows;
    // Integer arithmetic: with the full 2000 rows, more than 1900 must come from a fit of their
    // own.
    EXPECT_GT(fitted, rows * 95 / 100);
    EXPECT_NE(r.err.find("(too few distinct scores for a fit)"), std::string::npos) << r.err;
    if (!std::isnan(maxEvalue)) {
      // Without a limit, 400 entries with 5 partners each would give 2000 rows and 2001 newlines
      // with the header. Fewer than 2000 shows that the limit really removed rows.
      EXPECT_LT(std::count(want.begin(), want.end(), '\n'), 400 * 5);
    }
  }
}

TEST(AvaTopProgram, CommandLineAndErrors) {
  TempDir dir;
  // One-width profiles, so that asking for -sw2 is refused below.
  buildGeneratedDb(dir / "gen.db", 5, 1, 2);
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;  // part of standard output ("" : empty)
    std::string err;  // part of standard error
  };
  // Status 1 stands for a command line that cannot be accepted, and 2 for a well-formed one that
  // fails on a file or on what the database holds. The -sw2 case is therefore 2, while the unknown
  // method -sw3 is 1. The missing database is the one failure here whose message is expected on
  // standard output.
  const Case cases[] = {
      {{dir / "gen.db", "-sw"}, 1, "", "needs --top or --min"},
      {{dir / "gen.db", "-sw", "--top", "0"}, 1, "", "--top needs"},
      {{dir / "gen.db", "-SW", "--top", "2"}, 1, "", "method"},
      {{dir / "gen.db", "-sw", "--min", "x"}, 1, "", "--min needs"},
      {{dir / "gen.db", "-sw", "--min-norm", "x"}, 1, "", "--min-norm needs"},
      {{dir / "gen.db", "-sw", "--top", "2", "--rank-by", "tm"}, 1, "", "--rank-by needs raw or norm"},
      {{dir / "gen.db", "-sw", "-j", "0", "--top", "2"}, 1, "", "-j needs a whole number"},
      {{dir / "gen.db", "-sw3", "--top", "2"}, 1, "", "method"},
      {{dir / "gen.db", "-sw2", "--top", "2"}, 2, "",
       "-sw2 needs a database of 2-width profiles (qelMkDB -nw2 or -sw2); " + (dir / "gen.db") +
           " holds 1-width profiles: give -sw or -sw1"},
      {{dir / "gen.db", "-sw", "--top"}, 1, "", "needs a value"},
      {{dir / "gen.db", "-sw", "--max-evalue", "1"}, 1, "", "--max-evalue needs --top, --min-raw or --min-norm"},
      {{dir / "gen.db", "-sw", "--top", "2", "--max-evalue", "-1"}, 1, "", "--max-evalue needs a number"},
      {{dir / "gen.db", "-sw", "extra", "--top", "2"}, 1, "", "needs a database and a method"},
      {{"--help"}, 0, "Usage: qelAvATop", ""},
      {{"--version"}, 0, "qelAvATop 0.9.0", ""},
      {{dir / "none.db", "-sw", "--top", "2"}, 2, "Error, DB file not found\n", ""},
      {{dir / "gen.db", "-sw", "--top", "2", "--names", dir / "none.names"}, 2, "", "cannot open the names file"},
      {{dir / "gen.db", "-sw", "--top", "2", "--output", dir / "no/dir/t.tsv"}, 2, "", "cannot open the output file"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {QEL_TOP_PROGRAM};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = runProgram(args);
    // The --help and --version cases have a single argument, hence the size check before args[1].
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
    // Searching for an empty string always succeeds, so an expected empty output needs this exact
    // check. No such check is made for standard error: an empty err accepts whatever was written
    // there.
    if (std::string(c.out).empty()) {
      EXPECT_EQ(r.out, "");
    }
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // With --output the table goes to the file alone, and standard output must stay empty.
  const RunResult written = runProgram({QEL_TOP_PROGRAM, dir / "gen.db", "-sw", "--top", "2", "--output", dir / "t.tsv"});
  EXPECT_EQ(written.status, 0);
  EXPECT_EQ(written.out, "");
  EXPECT_EQ(readFile(dir / "t.tsv"), expectedTable(dir / "gen.db", "-sw", SelectionRule{2, false, 0.0f}));
}
