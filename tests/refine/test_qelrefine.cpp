// The qelRefine program: command line, errors and its table.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "chain_input.h"
#include "methods.h"
#include "refine_fixtures.h"
#include "scratch_dir.h"
#include "two_stage.h"

namespace {

// status is the exit code, or -1 if the run did not end in a normal exit.
struct ProgramResult {
  int status;
  std::string out, err;
};

// Runs the program through the shell, which splits args into words. Both streams go to out.txt and
// err.txt in the current directory, and each call overwrites them, so the texts are read back
// before returning and two runs must not overlap.
ProgramResult qelRefine(const std::string& args) {
  ProgramResult r;
  std::string both;
  const int raw = std::system((std::string(QEL_REFINE_PATH) + " " + args + " >out.txt 2>err.txt").c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream o("out.txt"), e("err.txt");
  std::stringstream so, se;
  so << o.rdbuf();
  se << e.rdbuf();
  r.out = so.str();
  r.err = se.str();
  return r;
}

TEST(QelRefine, HelpVersionAndWrongCommandLines) {
  ScratchDir dir("qel-refine");
  ProgramResult r = qelRefine("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Usage: qelRefine"), std::string::npos);
  r = qelRefine("--version");
  EXPECT_EQ(r.status, 0);
  // rfind with position 0 can match only at the very start, so this tests for a prefix.
  EXPECT_EQ(r.out.rfind("qelRefine ", 0), 0u);
  // Each entry is one misuse: no input at all, a value out of range, a value that is no number, an
  // unknown option or method, or an option whose value is missing. All must give status 1, while
  // input that cannot be used gives 2.
  for (const char* bad : {"", "-k 0 x.pdb", "-k -3 x.pdb", "--top", "-m -xx2 x.pdb", "--bogus x.pdb",
                          "-t many x.pdb", "-r best x.pdb", "--rank", "-w -xx1 x.pdb", "--max-evalue -1 x.pdb",
                          "--max-evalue many x.pdb", "--min-prob 1.5 x.pdb", "--min-prob", "-f -1 x.pdb",
                          "--full many x.pdb", "-f"}) {
    r = qelRefine(bad);
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_NE(r.err.find("Usage: qelRefine"), std::string::npos) << bad;
    // Standard output stays empty on an error, so usage text cannot end up in a redirected table.
    EXPECT_TRUE(r.out.empty()) << bad;
  }
}

TEST(QelRefine, UnreadableInputsAreErrors) {
  ScratchDir dir("qel-refine");
  // The temporary stream is destroyed at the end of the statement, so the file is complete before
  // the program reads it.
  std::ofstream("empty.pdb") << "HEADER nothing\n";
  const std::string good = fixturePath("d1asha_");
  // The third entry is a single good chain: with nothing to compare it to, it counts as an input
  // error as well. In the first two, one bad file named on the command line fails the whole run,
  // although the other is good.
  for (const std::string& args : std::vector<std::string>{good + " missing.pdb", good + " empty.pdb", good, "-l missing.txt"}) {
    const ProgramResult r = qelRefine(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_FALSE(r.err.empty()) << args;
    EXPECT_TRUE(r.out.empty()) << args;
  }
}

TEST(QelRefine, TableHasAHeaderAndEachQuerysHitsBestFirst) {
  ScratchDir dir("qel-refine");
  std::ofstream list("list.txt");
  for (const char* name : {"d1b0ba_", "d1hlba_", "d1mbaa_"}) list << fixturePath(name) << "\n";
  // Closing flushes the list; otherwise the program could read a partial file.
  list.close();
  // The first score column is the ranking score.
  const ProgramResult byQuery = qelRefine("-k 2 -r query -t 3 -l list.txt " + fixturePath("d1asha_"));
  ASSERT_EQ(byQuery.status, 0) << byQuery.err;
  std::istringstream queryLines(byQuery.out);
  std::string line;
  std::getline(queryLines, line);
  EXPECT_EQ(line, "query\ttarget\ttm_query\ttm_target\trmsd\taligned_length\tprofile_score");
  const ProgramResult excess = qelRefine("-k 2 -r excess -t 3 -l list.txt " + fixturePath("d1asha_"));
  ASSERT_EQ(excess.status, 0) << excess.err;
  std::istringstream excessLines(excess.out);
  std::getline(excessLines, line);
  EXPECT_EQ(line, "query\ttarget\ttm_excess\ttm_mean\ttm_query\ttm_target\trmsd\taligned_length\tprofile_score");
  // Rows: the mean ranking's columns after tm_excess, tm_excess best first,
  // the same for one method alone and without the composition.
  std::vector<std::string> excessRows;
  while (std::getline(excessLines, line)) excessRows.push_back(line);
  ASSERT_EQ(excessRows.size(), 8u);
  // With -k 2, rows k and k + 1 are the two hits of one query. The two nested find calls locate
  // the second tab, so the substring starts at the third field, tm_excess, and stod stops at the
  // tab after it.
  for (size_t k = 0; k + 1 < excessRows.size(); k += 2)
    EXPECT_GE(std::stod(excessRows[k].substr(excessRows[k].find('\t', excessRows[k].find('\t') + 1) + 1)),
              std::stod(excessRows[k + 1].substr(excessRows[k + 1].find('\t', excessRows[k + 1].find('\t') + 1) + 1)));
  for (const char* options : {"-w none ", "--no-composition "}) {
    const ProgramResult other = qelRefine(std::string("-k 2 -t 3 ") + options + "-l list.txt " + fixturePath("d1asha_"));
    EXPECT_EQ(other.status, 0) << options << other.err;
    // Nine line ends are the header plus two hits for each of four queries.
    EXPECT_EQ(std::count(other.out.begin(), other.out.end(), '\n'), 9) << options;
  }
  // The default ranking is by the mean.
  const ProgramResult r = qelRefine("-k 2 -t 3 -l list.txt " + fixturePath("d1asha_"));
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::getline(lines, line);
  EXPECT_EQ(line, "query\ttarget\ttm_mean\ttm_query\ttm_target\trmsd\taligned_length\tprofile_score");
  std::vector<std::vector<std::string>> rows;
  while (std::getline(lines, line)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    std::string x;
    while (std::getline(fields, x, '\t')) f.push_back(x);
    ASSERT_EQ(f.size(), 8u) << line;
    rows.push_back(f);
  }
  ASSERT_EQ(rows.size(), 8u);  // 4 queries x 2
  for (size_t k = 0; k < rows.size(); k += 2) {
    EXPECT_EQ(rows[k][0], rows[k + 1][0]);
    EXPECT_GE(std::stod(rows[k][2]), std::stod(rows[k + 1][2]));
    EXPECT_GT(std::stod(rows[k][2]), 0.5);  // globins
    // The table prints six significant digits, so for values between 0.1 and 1 the mean and the
    // average of the two scores are each off by up to 5e-7. The tolerance of 2e-6 leaves room for
    // both.
    EXPECT_NEAR(std::stod(rows[k][2]), (std::stod(rows[k][3]) + std::stod(rows[k][4])) / 2, 2e-6);
  }
  // Without the mean column, the query ranking's table has the same pairs.
  std::vector<std::string> queryRows;
  while (std::getline(queryLines, line)) queryRows.push_back(line);
  ASSERT_EQ(queryRows.size(), rows.size());
  // Each row is rebuilt without field 2, the mean, and looked up anywhere in the other table,
  // because ranking by the query's score may order a query's hits differently.
  for (const std::vector<std::string>& f : rows) {
    std::string expected = f[0] + "\t" + f[1];
    for (size_t c = 3; c < f.size(); ++c) expected += "\t" + f[c];
    EXPECT_NE(std::find(queryRows.begin(), queryRows.end(), expected), queryRows.end()) << expected;
  }
  EXPECT_EQ(rows[0][0], fixturePath("d1asha_"));  // named inputs first, then the list
  // The same table written to a file.
  const ProgramResult toFile = qelRefine("-k 2 -r mean -o table.tsv -l list.txt " + fixturePath("d1asha_"));
  ASSERT_EQ(toFile.status, 0);
  std::ifstream t("table.tsv");
  std::stringstream text;
  text << t.rdbuf();
  // r was run without -r, so this also shows that naming the mean gives the default table byte for
  // byte.
  EXPECT_EQ(text.str(), r.out);
}

// Rows of a table's body as fields.
std::vector<std::vector<std::string>> tableRows(const std::string& text, std::string* header) {
  std::istringstream lines(text);
  std::getline(lines, *header);
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
    // getline yields no field after a final tab, so an empty last column would be lost: "a\tb\t"
    // reads as two fields and needs the third added here.
    if (!line.empty() && line.back() == '\t') f.push_back("");
    rows.push_back(f);
  }
  return rows;
}

TEST(QelRefine, EvaluesAddTheirColumnsAndTheLimitsKeepTheSureHits) {
  ScratchDir dir("qel-refine");
  std::string inputs;
  // Each path brings its own leading space, so inputs can follow the options directly.
  for (const char* name : {"d1asha_", "d1b0ba_", "d1hlba_", "d1mbaa_", "d1cg5a_"}) inputs += " " + fixturePath(name);
  const ProgramResult plain = qelRefine("-k 4 -t 2" + inputs);
  const ProgramResult stats = qelRefine("-k 4 -t 2 -e" + inputs);
  ASSERT_EQ(stats.status, 0) << stats.err;
  std::string plainHeader, header;
  const auto plainRows = tableRows(plain.out, &plainHeader);
  const auto rows = tableRows(stats.out, &header);
  EXPECT_EQ(header, plainHeader + "\tevalue\tprob\tprofile_evalue\tevalue_source");
  ASSERT_EQ(rows.size(), plainRows.size());
  // With -k 4 and five chains every query keeps all four others, so no pair is missing from the
  // table: 5 x 4 = 20.
  ASSERT_EQ(rows.size(), 20u);
  // Five chains: the profile E-values come from the fallback model, and it is said.
  EXPECT_NE(stats.err.find("qelRefine: profile E-values of 5 of 5 queries from the fallback model of -sw2 (4 entries "
                           "searched, a fit needs 300)"),
            std::string::npos)
      << stats.err;
  for (size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE(r);
    const size_t at = plainRows[r].size();  // the first of the four columns
    ASSERT_EQ(rows[r].size(), at + 4);
    // The columns of the default table are unchanged.
    EXPECT_EQ(std::vector<std::string>(rows[r].begin(), rows[r].begin() + at), plainRows[r]);
    const double evalue = std::stod(rows[r][at]), prob = std::stod(rows[r][at + 1]);
    EXPECT_GT(evalue, 0.0);
    EXPECT_LE(evalue, 4.0);  // at most the entries searched
    EXPECT_GE(prob, 0.0);
    EXPECT_LE(prob, 1.0);
    EXPECT_GT(std::stod(rows[r][at + 2]), 0.0);
    EXPECT_EQ(rows[r][at + 3], "fallback");
  }
  // Globins all: most pairs are sure.
  const ProgramResult sure = qelRefine("-k 4 -t 2 --min-prob 0.5" + inputs);
  ASSERT_EQ(sure.status, 0) << sure.err;
  std::string sureHeader;
  const auto sureRows = tableRows(sure.out, &sureHeader);
  EXPECT_EQ(sureHeader, header);
  // The added columns start after the plain ones, and prob is the second of them: with eight plain
  // columns it has index 9.
  const size_t probAt = plainRows[0].size() + 1;
  size_t expected = 0;
  // The comparison adds 1 for each row at or above the limit. The run with --min-prob must keep
  // exactly as many rows as this count taken from the unfiltered table.
  for (const auto& f : rows) expected += std::stod(f[probAt]) >= 0.5;
  EXPECT_EQ(sureRows.size(), expected);
  // More than half of the 20 rows must pass, so the filter check cannot succeed on an almost empty
  // table.
  EXPECT_GT(expected, 10u);
  for (const auto& f : sureRows) EXPECT_GE(std::stod(f[probAt]), 0.5);
  // Every E-value above was greater than 0, so a limit of 0 removes all rows. An empty result is
  // still a success and still prints its header.
  const ProgramResult none = qelRefine("-k 4 -t 2 --max-evalue 0" + inputs);
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, header + "\n");
}

}  // namespace

namespace {

TEST(QelRefine, DirectoryStandsForItsFilesInNameOrder) {
  ScratchDir dir("qel-refine");
  // -k 1 gives one row per query, so the first fields list the queries in the order the program
  // took them from the directory.
  const ProgramResult r = qelRefine("-k 1 " + std::string(QEL_REFINE_DATA));
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  std::getline(lines, line);
  std::vector<std::string> queries;
  while (std::getline(lines, line)) queries.push_back(line.substr(0, line.find('\t')));
  const std::vector<std::string> expected = {fixturePath("d1asha_"), fixturePath("d1b0ba_"), fixturePath("d1cg5a_"),
                                             fixturePath("d1hlba_"), fixturePath("d1mbaa_")};
  EXPECT_EQ(queries, expected);
}

}  // namespace

// Inputs go through the structure reader: an mmCIF twin (gzip) gives the
// rows of its PDB file, and PATH:CHAIN picks a chain.
TEST(QelRefine, ReadsMmcifAndChosenChains) {
  ScratchDir dir("qel-refine");
  const std::string examples = std::string(QEL_SOURCE_DIR) + "/examples/";
  const std::string twins = std::string(QEL_SOURCE_DIR) + "/tests/structure/twins/";
  const ProgramResult pdb = qelRefine("-k 2 " + examples + "1sp1.pdb " + examples + "1sp2.pdb " + examples + "3znf.pdb");
  const ProgramResult cif =
      qelRefine("-k 2 " + twins + "1sp1.cif.gz " + twins + "1sp2.cif.gz " + twins + "3znf.cif.gz");
  ASSERT_EQ(pdb.status, 0) << pdb.err;
  ASSERT_EQ(cif.status, 0) << cif.err;
  // Cuts the directory and the file ending out of every path, so that both tables name an entry as
  // plain "1sp1". Each loop erases until nothing is found, so neither string may be empty, or find
  // would match at 0 forever.
  auto withoutPaths = [](std::string text, const std::string& from, const std::string& suffix) {
    for (size_t at; (at = text.find(from)) != std::string::npos;) text.erase(at, from.size());
    for (size_t at; (at = text.find(suffix)) != std::string::npos;) text.erase(at, suffix.size());
    return text;
  };
  // Equal text means that names, scores, lengths and row order all agree between the two formats.
  EXPECT_EQ(withoutPaths(cif.out, twins, ".cif.gz"), withoutPaths(pdb.out, examples, ".pdb"));

  const ProgramResult chainB = qelRefine("-k 1 " + examples + "1hpv.pdb:B " + examples + "1hpv.pdb:A");
  EXPECT_EQ(chainB.status, 0) << chainB.err;
  // The chain letter stays part of the name in the table, which keeps two chains of one file
  // apart.
  EXPECT_NE(chainB.out.find("1hpv.pdb:B\t"), std::string::npos) << chainB.out;
  const ProgramResult noChain = qelRefine("-k 1 " + examples + "1hpv.pdb:Q " + examples + "1hpv.pdb:A");
  // A chain that is not in the file is an input error like a missing file, even though the second
  // input is good.
  EXPECT_EQ(noChain.status, 2);
  EXPECT_NE(noChain.err.find("no chain Q"), std::string::npos) << noChain.err;
}

// Hits shared by both chains of a pair: with -k 1 of three chains every query
// keeps its own best and gains the chains whose best it is.
TEST(QelRefine, BothWaysAddsTheChainsThatChoseTheQuery) {
  ScratchDir dir("qel-refine");
  const std::string inputs = fixturePath("d1asha_") + " " + fixturePath("d1b0ba_") + " " + fixturePath("d1cg5a_");
  // Ranked by the mean: the background (and tm_excess) depends on the pairs refined.
  const ProgramResult one = qelRefine("-r mean -k 1 " + inputs), both = qelRefine("-r mean -k 1 -b " + inputs),
                      all = qelRefine("-r mean -k 2 " + inputs);
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(both.status, 0) << both.err;
  ASSERT_EQ(all.status, 0) << all.err;
  // Drops the header and keeps each row as a whole line, so rows are compared with all their
  // columns.
  auto rowsOf = [](const std::string& text) {
    std::vector<std::string> rows;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) rows.push_back(line);
    return rows;
  };
  // With three chains, -k 2 keeps both others for every query, so r2 is the full table that the
  // shared hits are checked against.
  const std::vector<std::string> r1 = rowsOf(one.out), rb = rowsOf(both.out), r2 = rowsOf(all.out);
  EXPECT_EQ(r1.size(), 3u);
  EXPECT_GT(rb.size(), r1.size());  // some chain's best is not chosen back
  // Adding the reverse hits must not push out a query's own best.
  for (const std::string& row : r1) EXPECT_NE(std::find(rb.begin(), rb.end(), row), rb.end()) << row;
  // Every shared hit is a row of the full table, in the same order per query.
  size_t at = 0;
  // The search resumes just after the last match, so the shared rows must appear in r2 in the same
  // order, not merely somewhere in it.
  for (const std::string& row : rb) {
    const auto found = std::find(r2.begin() + at, r2.end(), row);
    ASSERT_NE(found, r2.end()) << row;
    at = static_cast<size_t>(found - r2.begin()) + 1;
  }
}

namespace {

// The table qelRefine wrote before it became a front of search/: the
// two-stage search's hits, printed with the default stream formatting.
std::string twoStageTable(const std::vector<std::string>& paths, const TwoStageOptions& options) {
  // chains and paths share their indices, which is how a hit's query and target numbers are turned
  // back into names below.
  std::vector<std::vector<_point>> chains(paths.size());
  std::string error;
  for (size_t k = 0; k < paths.size(); ++k) EXPECT_TRUE(readStructureChain(paths[k], &chains[k], &error)) << error;
  // The ranking decides the columns: Excess prints tm_excess and tm_mean, Mean only tm_mean, and
  // Query neither. That makes nine, eight or seven columns.
  const bool withExcess = options.ranking == HitRanking::Excess, withMean = options.ranking != HitRanking::Query;
  // A fresh stream has the default format of six significant digits. Any other precision here
  // would break the byte comparison with the program.
  std::ostringstream out;
  out << "query\ttarget\t" << (withExcess ? "tm_excess\t" : "") << (withMean ? "tm_mean\t" : "")
      << "tm_query\ttm_target\trmsd\taligned_length\tprofile_score\n";
  for (const std::vector<Hit>& row : twoStageSearch(chains, options))
    for (const Hit& h : row) {
      out << paths[h.query] << '\t' << paths[h.target] << '\t';
      if (withExcess) out << h.tmExcess() << '\t';
      if (withMean) out << h.tmMean() << '\t';
      out << h.tmByQuery << '\t' << h.tmByTarget << '\t' << h.rmsd << '\t' << h.alignedLength << '\t'
          << h.profileScore << '\n';
    }
  return out.str();
}

// The same bytes as the two-stage search's table, on the fixtures and the
// examples and on a sample of SCOP40, for each option that changes it.
TEST(QelRefine, TableIsTheTwoStageSearchsTable) {
  ScratchDir dir("qel-refine");
  std::vector<std::string> small;
  for (const char* name : {"d1asha_", "d1b0ba_", "d1cg5a_", "d1hlba_", "d1mbaa_"}) small.push_back(fixturePath(name));
  for (const char* name : {"1hpv.pdb", "1sp1.pdb", "1sp2.pdb", "3al1.pdb", "3znf.pdb", "bpti.pdb"})
    small.push_back(std::string(QEL_SOURCE_DIR) + "/examples/" + name);
  std::vector<std::vector<std::string>> sets = {small};
  const std::string scop = std::string(QEL_SOURCE_DIR) + "/../shared/scop40/pdb";
  // The SCOP40 sample is optional: without the directory only the small set is run.
  if (std::filesystem::is_directory(scop)) {
    std::vector<std::string> all;
    for (const auto& e : std::filesystem::directory_iterator(scop)) all.push_back(e.path().string());
    // directory_iterator gives no fixed order, so sorting is what makes the sample the same on
    // each run.
    std::sort(all.begin(), all.end());
    std::vector<std::string> sample;
    // Takes indices 7, 38, 69 and so on, a thin sample spread over the whole sorted list.
    for (size_t k = 7; k < all.size(); k += 31) sample.push_back(all[k]);
    sets.push_back(sample);
  }
  struct Case {
    const char* args;
    uint32_t k;
    HitRanking ranking;
    bool bothWays;
    const char* method;
    const char* second;
    bool composition;
    // Rows of the table below that end before this member get 50, the value expected when no -f or
    // --full is given.
    uint32_t fullTop = 50;
  };
  // Each row pairs a command line with the same settings written out as options. Settings the
  // command line omits are spelled out too, so a changed default in the program fails here: ""
  // must behave as k 500, ranked by the mean, with -sw2 and -nw2.
  const Case cases[] = {{"-k 3", 3, HitRanking::Mean, false, "-sw2", "-nw2", true},
                        {"-k 2 -r query", 2, HitRanking::Query, false, "-sw2", "-nw2", true},
                        {"-k 2 -b -t 3 -r excess", 2, HitRanking::Excess, true, "-sw2", "-nw2", true},
                        {"-k 4 -m -nw1 -w sw1 -r excess", 4, HitRanking::Excess, false, "-nw1", "-sw1", true},
                        {"-k 3 -r mean -w none --no-composition", 3, HitRanking::Mean, false, "-sw2", nullptr, false},
                        {"", 500, HitRanking::Mean, false, "-sw2", "-nw2", true},  // the defaults
                        {"-k 4 -f 1", 4, HitRanking::Mean, false, "-sw2", "-nw2", true, 1},
                        {"-k 3 --full 2 -b -r query", 3, HitRanking::Query, true, "-sw2", "-nw2", true, 2},
                        {"-k 4 -f 0", 4, HitRanking::Mean, false, "-sw2", "-nw2", true, 0}};
  for (const std::vector<std::string>& paths : sets) {
    // Opening the file again truncates it, so each set replaces the list of the one before.
    std::ofstream list("inputs.txt");
    for (const std::string& p : paths) list << p << "\n";
    list.close();
    for (const Case& c : cases) {
      TwoStageOptions options;
      options.method = findProfileMethod(c.method);
      // A null second method means that one method scores alone, the counterpart of "-w none".
      options.second = c.second ? findProfileMethod(c.second) : nullptr;
      options.topK = c.k;
      options.ranking = c.ranking;
      options.bothWays = c.bothWays;
      options.composition = c.composition;
      options.fullTop = c.fullTop;
      const ProgramResult r = qelRefine(std::string(c.args) + " -l inputs.txt");
      ASSERT_EQ(r.status, 0) << c.args << r.err;
      EXPECT_EQ(r.out, twoStageTable(paths, options)) << c.args << " on " << paths.size() << " chains";
      // A run in which all inputs are usable must write nothing to the error stream.
      EXPECT_TRUE(r.err.empty()) << r.err;
    }
  }
}

// A directory with a file of no protein: the file is skipped with one line,
// the others make the table, and the status says inputs were left out.
TEST(QelRefine, SkipsAnUnusableFileOfADirectory) {
  ScratchDir dir("qel-refine");
  std::filesystem::create_directory("in");
  for (const char* name : {"d1asha_", "d1b0ba_", "d1cg5a_"})
    std::filesystem::copy_file(fixturePath(name), std::string("in/") + name + ".pdb");
  // The file is a readable PDB file, but its only atom is a phosphorus, so no C-alpha can be taken
  // from it.
  std::ofstream("in/dna.pdb") << "ATOM      1  P    DA A   1      10.000  10.000  10.000  1.00  0.00           P\n";
  const ProgramResult r = qelRefine("-k 1 in");
  // Status 2 comes with a finished table here, so a caller must not take this status to mean that
  // there is no output. A bad file named directly, by contrast, leaves the output empty.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("qelRefine: skipped in/dna.pdb: no C-alpha atoms"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4) << r.out;  // header and one hit per chain
}

}  // namespace
