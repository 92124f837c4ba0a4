// The qelSearch program: command line, inputs skipped and reported, chains,
// database targets, its agreement with qelRefine, the formats and the
// progress line.
#include <gtest/gtest.h>

#include <algorithm>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "tool_test_support.h"

namespace {

// Runs the real qelSearch program as a child process and judges it by exit status, standard output
// and standard error. Most tests go through search(), which puts the program path before the
// arguments; linesOf and fieldsOf then take the printed table apart. The statuses checked are 0
// for success, 1 for a wrong command line, 2 for a table written although inputs were skipped, and
// 3 for a run that could not give its table. Tests that need their own files or databases build
// them in a TempDir, and the example folder is only read.
const std::string kSearch = QEL_SEARCH_PROGRAM;
const std::string kExamples = QEL_EXAMPLES_DIR;

// The arguments come by value because the program path is inserted in front, so a caller can run
// or extend its own list again, as the JSON test does.
RunResult search(std::vector<std::string> args, const std::string& directory = "") {
  args.insert(args.begin(), kSearch);
  RunOptions options;
  options.directory = directory;
  return runProgram(args, options);
}

// getline gives no extra empty line after a final newline, so a header and two rows count as three
// lines.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
  // getline drops an empty field after a last tab: "a\tb\t" would give two fields. The added one
  // brings it to three, so an empty last column still counts.
  if (!line.empty() && line.back() == '\t') fields.push_back("");
  return fields;
}

TEST(QelSearch, WrongCommandLinesPrintTheUsage) {
  const std::string q = kExamples + "/1sp1.pdb";
  // q is a structure other tests search with success, so status 1 comes from the arguments and not
  // from the input; an unusable named input gives 3.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--target", q},
      {"-k", "0", q},
      {"-n", "x", q},
      {"--rank-by", "best", q},
      {"-f", "xml", q},
      {"--columns", "query,nope", q},
      {q, "--target-db", "d.ava", "--target", q},
      {q, "--target-names", "n"},
      {q, "-b", "--target", q},
      {q, "--with", "-sw1", "--target-db", "d.ava"},
      {"-j", "0", q},
      {"--bogus", q},
      {q, "--target"},
      {q, "-m", "-sw3"},
  };
  for (const std::vector<std::string>& args : cases) {
    // The joined arguments tell which case failed, since all of them share the same expectations.
    std::string label;
    for (const std::string& a : args) label += a + " ";
    const RunResult r = search(args);
    EXPECT_EQ(r.status, 1) << label;
    EXPECT_NE(r.err.find("Usage: qelSearch"), std::string::npos) << label;
    EXPECT_TRUE(r.out.empty()) << label;
  }
  // Listing the columns needs no input, while an empty command line is an error.
  const RunResult listing = search({"--list-columns"});
  EXPECT_EQ(listing.status, 0);
  EXPECT_NE(listing.out.find("fident\t"), std::string::npos);
}

// A folder of targets with a DNA-only entry and a note, a list with a
// missing file: each unusable input is one line, the table is written, exit 2.
TEST(QelSearch, SkipsUnusableInputsOfDirectoriesAndLists) {
  TempDir dir;
  fs::create_directories(dir / "t");
  fs::create_directories(dir / "only");
  for (const char* name : {"1sp1.pdb", "3znf.pdb", "bpti.pdb"}) writeFile(dir / ("t/" + std::string(name)), readFile(kExamples + "/" + name));
  // Both atoms are phosphorus, so the file parses as a structure but has no C-alpha atom to search
  // with.
  writeFile(dir / "t/dna.pdb",
            "ATOM      1  P    DA A   1      10.000  10.000  10.000  1.00  0.00           P\n"
            "ATOM      2  P    DT A   2      13.000  10.000  10.000  1.00  0.00           P\n");
  writeFile(dir / "t/notes.txt", "targets for the test\n");
  writeFile(dir / "list.txt", kExamples + "/1sp2.pdb\n" + dir / "missing.pdb" + "\n");
  // The seven inputs counted below are the query, four structure files in t and two list entries.
  // The note is left out before counting, and dna.pdb and missing.pdb are the two skipped.
  const RunResult r = search({kExamples + "/1sp1.pdb", "-k", "2", "--target", dir / "t", "--target-list", dir / "list.txt"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("qelSearch: skipped " + dir / "t/dna.pdb" + ": no C-alpha atoms"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("qelSearch: skipped " + dir / "missing.pdb" + ": "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("left out 1 file of the input directories that is not a structure file (" + dir / "t/notes.txt"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("qelSearch: 2 of 7 inputs skipped"), std::string::npos) << r.err;
  const std::vector<std::string> lines = linesOf(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;  // header and two hits
  // The third default column holds the target. The copy of the query in t must be the best hit,
  // ahead of the 1sp2.pdb that came from the list.
  EXPECT_EQ(fieldsOf(lines[1])[2], dir / "t/1sp1.pdb");

  // Named inputs that cannot be used, and lists that cannot be read: no table.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {dir / "t/dna.pdb", "--target", dir / "t"},
           {kExamples + "/1sp1.pdb", "--target", dir / "missing.pdb"},
           {kExamples + "/1sp1.pdb:Q", "--target", dir / "t"},
           {"-l", dir / "nolist.txt"},
           {kExamples + "/1sp1.pdb", "--target", dir / "t/notes.txt"},
       }) {
    // The same dna.pdb and notes.txt that are passed over inside a folder end the run when named
    // directly: status 3 and nothing on standard output, instead of 2 with a table.
    const RunResult bad = search(args);
    EXPECT_EQ(bad.status, 3) << args[0] << bad.err;
    EXPECT_TRUE(bad.out.empty()) << args[0];
    EXPECT_NE(bad.err.find("no table written"), std::string::npos) << bad.err;
  }
  // The folder holds one file with a single phosphorus atom. Skipping it leaves no target at all,
  // so the status is 3 and not 2.
  writeFile(dir / "only/dna.pdb", fileLines(dir / "t/dna.pdb")[0] + "\n");
  const RunResult none = search({kExamples + "/1sp1.pdb", "--target", dir / "only"});
  EXPECT_EQ(none.status, 3);
  EXPECT_NE(none.err.find("no usable target"), std::string::npos) << none.err;
}

TEST(QelSearch, TakesEveryChainOrTheChainNamed) {
  const std::string hpv = kExamples + "/1hpv.pdb";
  // The query file is split into chains A and B, while the suffix :B keeps one chain of the same
  // file as the target. Each chain becomes a query of its own, with ranks starting again at 1.
  const RunResult r = search({"--all-chains", hpv, "--target", hpv + ":B", "--columns", "query,query_chain,target,target_chain,rank"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "query\tquery_chain\ttarget\ttarget_chain\trank\n" + hpv + ":A\tA\t" + hpv + ":B\tB\t1\n" + hpv +
                       ":B\tB\t" + hpv + ":B\tB\t1\n");
}

// A database built from the target files gives the rows of the files, in
// every format; a database of another method or names of another database
// are refused.
TEST(QelSearch, DatabaseTargetsGiveTheRowsOfTheirFiles) {
  TempDir dir;
  const std::string mkdb = QEL_MKDB_PROGRAM;
  // Both databases come from the same folder and differ in the method. The searches below name no
  // method, so sw.ava has to match the program's default and nw.ava has to be refused.
  ASSERT_EQ(runProgram({mkdb, "-sw2", "--avadb", dir / "sw.ava", kExamples}).status, 0);
  ASSERT_EQ(runProgram({mkdb, "-nw2", "--avadb", dir / "nw.ava", kExamples}).status, 0);
  const std::vector<std::string> queries = {kExamples + "/1sp2.pdb", kExamples + "/bpti.pdb"};
  for (const char* format : {"tsv", "m8", "json"}) {
    std::vector<std::string> files = queries, db = queries;
    files.insert(files.end(), {"-k", "4", "-f", format, "--target", kExamples});
    db.insert(db.end(), {"-k", "4", "-f", format, "--target-db", dir / "sw.ava"});
    const RunResult a = search(files), b = search(db);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(a.out, b.out) << format;
    // Two empty outputs would also be equal. Two queries with four hits each must give more than
    // four lines in each format.
    EXPECT_EQ(linesOf(a.out).size() > 4, true) << a.out;
  }
  const RunResult wrongMethod = search({queries[0], "--target-db", dir / "nw.ava"});
  EXPECT_EQ(wrongMethod.status, 3);
  EXPECT_NE(wrongMethod.err.find("built with another method"), std::string::npos) << wrongMethod.err;
  // The names file comes from a database of the same structures, so the refusal cannot rest on a
  // different set of files.
  const RunResult otherNames = search({queries[0], "--target-db", dir / "sw.ava", "--target-names", dir / "nw.ava.names"});
  EXPECT_EQ(otherNames.status, 3);
  EXPECT_NE(otherNames.err.find("belongs to another database"), std::string::npos) << otherNames.err;
  EXPECT_TRUE(otherNames.out.empty());
}

// Without targets the queries are searched against each other: qelRefine's
// table, byte for byte, given its columns.
TEST(QelSearch, WithoutTargetsItIsQelRefine) {
  const std::string refine = QEL_REFINE_PROGRAM;
  // 200 is more than the number of examples, so the last case lists each pair, with a second
  // method given by -w.
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{"-k", "3"}, {"-k", "2", "-b"}, {"-k", "200", "-w", "-nw1"}}) {
    // qelRefine with qelSearch's defaults: ranked by the mean, one method
    // unless -w names a second.
    std::vector<std::string> a = {refine, "-r", "mean"};
    if (std::find(options.begin(), options.end(), "-w") == options.end()) a.insert(a.end(), {"-w", "none"});
    a.insert(a.end(), options.begin(), options.end());
    a.push_back(kExamples);
    std::vector<std::string> b = options;
    // The outputs are compared whole, header included, so these columns must have qelRefine's
    // names and order.
    b.insert(b.end(), {"--columns", "query,target,tm_mean,tm_query,tm_target,rmsd,aligned_length,profile_score",
                       kExamples});
    const RunResult expected = runProgram(a), got = search(b);
    ASSERT_EQ(expected.status, 0) << expected.err;
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, expected.out) << options[1];
    EXPECT_TRUE(got.err.empty()) << got.err;
  }
}

TEST(QelSearch, JsonRowsAndTheOutputFile) {
  TempDir dir;
  const std::vector<std::string> args = {kExamples + "/1sp1.pdb", kExamples + "/3znf.pdb", "-n", "2", "-f", "json",
                                         "--target", kExamples};
  const RunResult r = search(args);
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json rows = nlohmann::json::parse(r.out);
  // Two queries with two results each give four rows, grouped by query in command line order: rows
  // 0 and 1 belong to 1sp1, rows 2 and 3 to 3znf.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0]["query"], kExamples + "/1sp1.pdb");
  EXPECT_EQ(rows[0]["target"], kExamples + "/1sp1.pdb");
  EXPECT_EQ(rows[0]["tm_query"], 1.0);
  // Itself: an E-value far below 1 and a sure probability; the six examples
  // are too few for a fit of each query's scores, the fallback model says so.
  EXPECT_LT(rows[0]["evalue"].get<double>(), 1e-3);
  EXPECT_GT(rows[0]["prob"].get<double>(), 0.99);
  EXPECT_EQ(rows[0]["evalue_source"], "fallback");
  EXPECT_EQ(rows[3]["rank"], 2);
  std::vector<std::string> toFile = args;
  toFile.insert(toFile.end(), {"-o", dir / "out.json"});
  ASSERT_EQ(search(toFile).status, 0);
  EXPECT_EQ(readFile(dir / "out.json"), r.out);
  // The last element is the path after -o. Its folder does not exist, so the search itself is
  // valid and only the writing fails.
  toFile.back() = dir / "no/such/dir/out.json";
  const RunResult unwritable = search(toFile);
  EXPECT_EQ(unwritable.status, 3);
  EXPECT_NE(unwritable.err.find("cannot write"), std::string::npos);
}

// The progress line goes to a terminal only, and not with -q.
TEST(QelSearch, ProgressLineOnATerminalOnly) {
  // Runs the program on a pseudo-terminal and returns all it wrote there. In the child, _exit is
  // used because exit would flush test output buffered before the fork and run the parent's exit
  // handlers a second time.
  auto underTerminal = [](const std::vector<std::string>& args) {
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(kSearch.c_str()));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      // The table goes elsewhere; standard error stays on the terminal.
      if (!freopen("/dev/null", "w", stdout)) _exit(126);
      // Without the redirection before it, the table would reach the terminal too, and the -q run
      // could never come back empty.
      execv(kSearch.c_str(), argv.data());
      _exit(127);
    }
    std::string seen;
    char buffer[4096];
    // Reading goes on until the child's side of the terminal is closed, which Linux reports as an
    // error on the master, so zero and negative results both end it. It comes before waitpid
    // because a child blocked on a full terminal buffer would never exit.
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) seen.append(buffer, static_cast<size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    return seen;
  };
  const std::vector<std::string> args = {kExamples, "-k", "2"};
  const std::string shown = underTerminal(args);
  EXPECT_NE(shown.find(" queries"), std::string::npos) << shown;
  EXPECT_NE(shown.find('\r'), std::string::npos) << shown;
  std::vector<std::string> quiet = args;
  quiet.push_back("-q");
  EXPECT_EQ(underTerminal(quiet), "");
  // The same arguments without a terminal: standard error is captured by runProgram, and the
  // progress line must not appear in it.
  const RunResult piped = search(args);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
}

}  // namespace
