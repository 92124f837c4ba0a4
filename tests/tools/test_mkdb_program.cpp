// qelMkDB as a program: databases, names files, skipped inputs, failures.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <cstring>
#include <fstream>
#include <iostream>

#include <gtest/gtest.h>

#include "db_format.h"
#include "divide_by_avg.h"
#include "laplace_seq.h"
#include "chain_of_file.h"
#include "load_pdb.h"
#include "structure_file.h"
#include "tool_test_support.h"

namespace {

// Equal byte strings, or where they first differ.
::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  // If one string is a prefix of the other, the scan stops at the shorter length: "abc" against
  // "abcd" reports sizes 3 and 4 and byte 3.
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                       << ", first difference at byte " << at;
}

const std::string kMkdb = QEL_MKDB_PROGRAM;

// The qelAvA profile loadPDB computes for a file.
std::vector<float> loadedProfile(const std::string& path, uint32_t dim, const float* widths) {
  _seq seq = loadPDB(path.c_str(), static_cast<int>(dim), widths);
  // The profile is copied out as length rows of dim floats before the buffers go. Both arrays are
  // released with free, so the caller of loadPDB owns them.
  std::vector<float> values(seq.values, seq.values + seq.length * dim);
  std::free(seq.values);
  std::free(seq.coords);
  return values;
}

// The qelSrv profile: laplaceSeq of the reader's chain, columns divided by their means.
std::vector<float> searchProfile(const std::string& path) {
  const StructureChain chain = chainOfFile(path);
  const uint32_t n = static_cast<uint32_t>(chain.points.size());
  std::vector<float> coordinates;
  // laplaceSeq takes a flat x, y, z array, so the points are unpacked in chain order.
  for (const _point& p : chain.points) coordinates.insert(coordinates.end(), {p.x, p.y, p.z});
  // Two floats per residue, matching the 2 columns that divideByAvg is told about below.
  std::vector<float> values(2 * n);
  // An ASSERT macro cannot be used in a function that returns a value. A failure here marks the
  // test as failed but still returns a vector.
  EXPECT_TRUE(laplaceSeq(coordinates.data(), n, values.data()));
  divideByAvg(2, values.data(), 0, n);
  return values;
}

// Builds the entry lines of a names file: path, residue count and chain of the first chain read,
// separated by tabs. A file with no chains gives 0 and "?". The identity line is not part of the
// result; callers add it with withIdentity.
std::vector<std::string> namesOf(const std::vector<std::string>& paths) {
  std::vector<std::string> lines;
  for (const auto& p : paths) {
    const StructureRead read = readStructureFile(p);
    const std::string chain = read.chains.empty() ? "?" : read.chains[0].chain;
    const size_t residues = read.chains.empty() ? 0 : read.chains[0].points.size();
    lines.push_back(p + "\t" + std::to_string(residues) + "\t" + chain);
  }
  return lines;
}

std::vector<std::string> dirEntries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // directory_iterator gives entries in no fixed order. Sorting lets callers compare the whole
  // directory with a literal list, which must itself be in byte order.
  std::sort(names.begin(), names.end());
  return names;
}

// One profile method of the all-against-all database: its command line option, its columns per
// residue and the widths handed to loadPDB. The one-column methods fill the second width with 0.
struct Method {
  const char* option;
  uint32_t dim;
  float widths[2];
};

TEST(MkdbProgram, DatabasesEqualTheProfileCodeForEveryMethod) {
  const std::vector<std::string> examples = examplePaths();
  // The summary checked further down says 6 entries, so a change in the bundled examples has to
  // stop the test here.
  ASSERT_EQ(examples.size(), 6u);
  // The search profiles do not depend on the method, so they are computed once and compared in
  // each round.
  std::vector<std::vector<float>> search;
  for (const auto& p : examples) search.push_back(searchProfile(p));
  for (const Method& m : {Method{"-nw1", 1, {6.1f, 0}}, Method{"-nw2", 2, {5.4f, 14.3f}},
                          Method{"-sw1", 1, {5.7f, 0}}, Method{"-sw2", 2, {5.0f, 14.5f}}}) {
    SCOPED_TRACE(m.option);
    TempDir dir;
    // One run writes both databases. The input is the directory, while the expected data follows
    // examplePaths(), so the two orders have to agree for the bytes to match.
    const RunResult run = runProgram({kMkdb, "-q", m.option, "--avadb", dir / "ava.db", "--srvdb",
                                      dir / "qel-sw.db", QEL_EXAMPLES_DIR});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    std::vector<std::vector<float>> profiles;
    for (const auto& p : examples) profiles.push_back(loadedProfile(p, m.dim, m.widths));
    EXPECT_TRUE(sameBytes(readFile(dir / "ava.db"), encodeProfileDb(m.dim, profiles)));
    EXPECT_TRUE(sameBytes(readFile(dir / "qel-sw.db"), encodeSearchDb(search)));
    // Both names files hold the same entries and differ in the identity, which is taken from the
    // database that each belongs to.
    EXPECT_EQ(fileLines(dir / "ava.db.names"), withIdentity(namesOf(examples), dir / "ava.db"));
    EXPECT_EQ(fileLines(dir / "qel-sw.db.names"), withIdentity(namesOf(examples), dir / "qel-sw.db"));
    // The summary goes to standard error, and -q does not silence it.
    EXPECT_NE(run.err.find("wrote 6 entries"), std::string::npos) << run.err;
  }
}

TEST(MkdbProgram, SkippedInputsKeepTheOtherNamesAligned) {
  TempDir dir;
  const std::string bpti = std::string(QEL_EXAMPLES_DIR) + "/bpti.pdb";
  const std::string zinc = std::string(QEL_EXAMPLES_DIR) + "/3znf.pdb";
  // A file with a single residue can be read but is still expected among the skipped inputs.
  writeFile(dir / "one.pdb", caLine(1, "GLY", 1, 0, 0, 0) + "\n");
  writeFile(dir / "empty.pdb", "");
  writeFile(dir / "text.pdb", "not a structure\n");
  // The usable files are the first and fourth of six, with skipped ones between and after them. An
  // entry stored or named by its input position would leave a gap or shift 3znf to a wrong line.
  // The / operator binds tighter than +, so each path is complete before it is joined to the text.
  const std::string list = bpti + "\n" + dir / "missing.pdb" + "\n" + dir / "one.pdb" + "\n" + zinc + "\n" +
                           dir / "empty.pdb" + "\n" + dir / "text.pdb" + "\n";
  writeFile(dir / "inputs.txt", list);
  const RunResult run =
      runProgram({kMkdb, "-j", "3", "--srvdb", dir / "qel-sw.db", "--list", dir / "inputs.txt"});
  // Status 2 means that some inputs were skipped. The database is written all the same, as the
  // next checks show.
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(fileLines(dir / "qel-sw.db.names"), withIdentity(namesOf({bpti, zinc}), dir / "qel-sw.db"));
  EXPECT_TRUE(sameBytes(readFile(dir / "qel-sw.db"), encodeSearchDb({searchProfile(bpti), searchProfile(zinc)})));
  for (const char* skipped : {"missing.pdb", "one.pdb", "empty.pdb", "text.pdb"})
    EXPECT_NE(run.err.find("skipped " + dir / skipped), std::string::npos) << skipped << "\n" << run.err;
  EXPECT_NE(run.err.find("wrote 2 entries"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("4 of 6 inputs skipped"), std::string::npos) << run.err;
}

TEST(MkdbProgram, GzipInputGivesTheSameEntryAsItsPlainTwin) {
  TempDir dir;
  const std::string text = readFile(std::string(QEL_EXAMPLES_DIR) + "/1hpv.pdb");
  writeFile(dir / "1hpv.pdb", text);
  writeGzipFile(dir / "1hpv.pdb.gz", text);
  // Two separate runs with the same method, so that any difference between the databases can come
  // only from the compression of the input.
  const RunResult plain = runProgram({kMkdb, "-q", "-sw2", "--avadb", dir / "plain.db", dir / "1hpv.pdb"});
  const RunResult packed = runProgram({kMkdb, "-q", "-sw2", "--avadb", dir / "gz.db", dir / "1hpv.pdb.gz"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_TRUE(sameBytes(readFile(dir / "gz.db"), readFile(dir / "plain.db")));
  // The names file keeps the path as given, with its .gz suffix, although the profile comes from
  // the unpacked text.
  EXPECT_EQ(fileLines(dir / "gz.db.names"), withIdentity({dir / "1hpv.pdb.gz\t99\tA"}, dir / "gz.db"));
}

TEST(MkdbProgram, AFailingWriteKeepsTheOldDatabasesAndLeavesNoTemporaries) {
  TempDir dir;
  const std::vector<std::string> files = {"ava.db", "ava.db.names", "qel-sw.db", "qel-sw.db.names"};
  // The old contents differ from file to file, so a swap between two of them would show as well as
  // a replacement.
  for (const auto& f : files) writeFile(dir / f, "previous " + f);
  // The -sw1 database of the examples (1,072 bytes) fits under the limit,
  // the search database (2,128 bytes) does not: neither may be replaced.
  RunOptions limited;
  // Any limit from 1072 up to 2127 bytes would do: the first database must fit and the second must
  // not. Larger examples or another method would need a new limit.
  limited.fileSizeLimit = 1500;
  const RunResult run = runProgram(
      {kMkdb, "-q", "-sw1", "--avadb", dir / "ava.db", "--srvdb", dir / "qel-sw.db", QEL_EXAMPLES_DIR}, limited);
  // Status 3 together with the system's error text shows that the program handles the failed write
  // itself and is not killed on reaching the limit.
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
  for (const auto& f : files) EXPECT_EQ(readFile(dir / f), "previous " + f);
  // The list is already in sorted order, as dirEntries returns it. An exact match means that no
  // temporary file is left beside the four old ones.
  EXPECT_EQ(dirEntries(dir.path), files);
}

TEST(MkdbProgram, AnInterruptedBuildKeepsTheOldDatabaseAndLeavesNoTemporaries) {
  TempDir dir;
  fs::create_directory(dir.path / "in");
  // About a second of work with AVX-512 profiles (several on older CPUs),
  // stopped after 0.15 s.
  for (int i = 0; i < 800; ++i)
    writeFile(dir / ("in/c" + std::to_string(i) + ".pdb"), chainPdb(1200, static_cast<uint32_t>(i)));
  // No names file exists beforehand, so one that appears after the interruption is also caught by
  // the directory check.
  writeFile(dir / "qel-sw.db", "previous");
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    // One thread keeps the build long enough for the signal to arrive in the middle of it. A build
    // that had already finished would exit with 0 and fail the status check.
    StartedProgram run = startProgram({kMkdb, "-q", "-j1", "--srvdb", dir / "qel-sw.db", dir / "in"});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // The signal is sent before waitProgram, because a process id may be reused once its process
    // has been waited for.
    kill(run.pid, signal);
    const RunResult result = waitProgram(run);
    // The shell's convention for death by signal: SIGTERM is 15 and gives 143, SIGINT is 2 and
    // gives 130.
    EXPECT_EQ(result.status, 128 + signal) << result.err;
    EXPECT_EQ(readFile(dir / "qel-sw.db"), "previous");
    EXPECT_EQ(dirEntries(dir.path), (std::vector<std::string>{"in", "qel-sw.db"}));
  }
}

TEST(MkdbProgram, UnusableOutputsWriteNothing) {
  TempDir dir;
  fs::create_directory(dir.path / "taken.db");
  fs::create_directory(dir.path / "other.db.names");
  // Opening a FIFO for writing blocks until a reader comes, and renaming a file onto it would
  // replace it. The program has to notice it and refuse.
  ASSERT_EQ(mkfifo((dir / "fifo.db").c_str(), 0600), 0);
  struct Case {
    const char* label;
    std::vector<std::string> args;
    int status;
  };
  // All seven cases end with status 3, whether the output or the whole input is unusable. For
  // "other.db" the database path itself is free and just its names path is taken; still no
  // database may appear. An ordinary user may not list /proc/1/fd.
  const std::vector<Case> cases = {
      {"missing directory", {"--srvdb", dir / "no/such/dir/qel-sw.db", QEL_EXAMPLES_DIR}, 3},
      {"database path is a directory", {"--srvdb", dir / "taken.db", QEL_EXAMPLES_DIR}, 3},
      {"database path is a FIFO", {"--srvdb", dir / "fifo.db", QEL_EXAMPLES_DIR}, 3},
      {"names path is a directory", {"--srvdb", dir / "other.db", QEL_EXAMPLES_DIR}, 3},
      {"no usable input", {"--srvdb", dir / "qel-sw.db", dir / "absent.pdb"}, 3},
      {"unreadable list file", {"--srvdb", dir / "qel-sw.db", "--list", dir / "absent.txt"}, 3},
      {"unlistable directory", {"--srvdb", dir / "qel-sw.db", "/proc/1/fd"}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> argv = {kMkdb, "-q"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const RunResult run = runProgram(argv);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find("qelMkDB: "), std::string::npos);
    // The cases share one directory, which must hold exactly the three obstacles after each run. A
    // database, names file or temporary left by one case fails the check at once.
    EXPECT_EQ(dirEntries(dir.path), (std::vector<std::string>{"fifo.db", "other.db.names", "taken.db"}));
    // The obstacles must also keep their type and content: nothing written inside the directory,
    // and the FIFO not replaced by a regular file.
    EXPECT_TRUE(fs::is_empty(dir.path / "taken.db"));
    EXPECT_TRUE(fs::is_fifo(dir.path / "fifo.db"));
  }
}

TEST(MkdbProgram, OutputIsTheSameWithOneOrEightThreads) {
  TempDir dir;
  std::string list;
  for (int i = 0; i < 40; ++i) {
    const std::string path = dir / ("chain" + std::to_string(i) + ".pdb");
    // The lengths run unevenly between 20 and 169 residues: i = 0 gives 20, i = 1 gives 57, i = 5
    // gives 20 + 185 % 150 = 55. Work of unequal size makes it likelier that threads finish out of
    // input order.
    writeFile(path, chainPdb(20 + (i * 37) % 150, static_cast<uint32_t>(i)));
    list += path + "\n";
  }
  for (const auto& p : examplePaths()) list += p + "\n";
  writeFile(dir / "inputs", list);
  bool first = true;
  for (const char* threads : {"-j1", "-j8"}) {
    // The option becomes part of the file name, giving ava-j1 and ava-j8. The comparison below
    // relies on the first name.
    const std::string out = dir / (std::string("ava") + threads);
    const RunResult run = runProgram({kMkdb, threads, "-q", "-nw2", "--avadb", out, "--list", dir / "inputs"});
    // Status 2, for skipped inputs, is accepted here; the line count at the end makes sure that
    // enough entries were written.
    ASSERT_LE(run.status, 2) << run.err;
    // The single-thread run comes first and is the reference for the other.
    if (first) {
      first = false;
    } else {
      EXPECT_TRUE(sameBytes(readFile(out), readFile(dir / "ava-j1")));
      // The names files end up equal although their databases have different file names, so the
      // recorded identity must not depend on the path.
      EXPECT_EQ(readFile(out + ".names"), readFile(dir / "ava-j1.names"));
    }
  }
  // Two equally empty outputs would also compare equal, so a minimum is required: 46 inputs were
  // listed, 40 of them generated.
  EXPECT_GE(fileLines(dir / "ava-j1.names").size(), 40u);
}

TEST(MkdbProgram, DirectoryInputsAreSortedByNameWithoutHiddenFiles) {
  TempDir dir;
  fs::create_directory(dir.path / "in");
  fs::create_directory(dir.path / "in/nested");
  for (const char* name : {"b.pdb", "a.pdb", "C.pdb", ".hidden.pdb", "nested/d.pdb"})
    writeFile(dir / (std::string("in/") + name), chainPdb(12));
  // The directory is given with a trailing slash, yet the names below have a single slash between
  // directory and file.
  const RunResult run = runProgram({kMkdb, "-q", "--srvdb", dir / "db", dir / "in/"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Byte order puts capitals first, so C.pdb precedes a.pdb. The hidden file is left out, and so
  // is nested/d.pdb, since a directory is not searched below its first level.
  const std::vector<std::string> sorted = {dir / "in/C.pdb\t12\tA", dir / "in/a.pdb\t12\tA", dir / "in/b.pdb\t12\tA"};
  EXPECT_EQ(fileLines(dir / "db.names"), withIdentity(sorted, dir / "db"));

  // Inputs on the command line come first, then those of the list, which
  // may name directories too.
  RunOptions listed;
  // The list goes to standard input, read through "--list -". It has a line ending in CR LF and an
  // empty line; the first must lose its CR and the second must not count as an input.
  listed.input = dir / "in/nested/d.pdb\r\n\n" + dir / "in" + "\n";
  const RunResult both =
      runProgram({kMkdb, "-q", "--srvdb", dir / "db2", "--list", "-", dir / "in/b.pdb"}, listed);
  ASSERT_EQ(both.status, 0) << both.err;
  // b.pdb is named on the command line and found again in the directory. Duplicates are kept, so
  // five entries are expected, with b.pdb first and last.
  std::vector<std::string> expected = {dir / "in/b.pdb\t12\tA", dir / "in/nested/d.pdb\t12\tA"};
  expected.insert(expected.end(), sorted.begin(), sorted.end());
  EXPECT_EQ(fileLines(dir / "db2.names"), withIdentity(expected, dir / "db2"));
}

TEST(MkdbProgram, ReaderMessagesGoToStandardErrorWithTheFileName) {
  TempDir dir;
  std::string text;
  // The third of five residues has a name the reader does not know.
  for (int i = 0; i < 5; ++i) text += caLine(i + 1, i == 2 ? "FOO" : "ALA", i + 1, 3.8f * i, 0, 0) + "\n";
  writeFile(dir / "odd.pdb", text);
  const RunResult run = runProgram({kMkdb, "-q", "--srvdb", dir / "db", dir / "odd.pdb"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  // A name seen once is reported without a count, and -q does not hide the message.
  EXPECT_NE(run.err.find(dir / "odd.pdb: error : FOO\n"), std::string::npos) << run.err;
  // The unknown residue still counts: the entry has 5 residues and the run succeeds.
  EXPECT_EQ(fileLines(dir / "db.names"), withIdentity({dir / "odd.pdb\t5\tA"}, dir / "db"));
  // A name met again is one line with its count, in the order first met.
  text.clear();
  // The names cycle through ALA, ZAE, HYP twice. ZAE is met before HYP but follows it in the
  // alphabet, so the expected order tells first met from sorted.
  for (int i = 0; i < 6; ++i) text += caLine(i + 1, i % 3 == 0 ? "ALA" : i % 3 == 1 ? "ZAE" : "HYP", i + 1, 3.8f * i, 0, 0) + "\n";
  writeFile(dir / "many.pdb", text);
  const RunResult many = runProgram({kMkdb, "-q", "--srvdb", dir / "db3", dir / "many.pdb"});
  EXPECT_EQ(many.status, 0) << many.err;
  // Both lines are searched for as one string, so they must be adjacent and in this order.
  EXPECT_NE(many.err.find(dir / "many.pdb: error : ZAE (2 residues)\n" + dir / "many.pdb: error : HYP (2 residues)\n"),
            std::string::npos)
      << many.err;
}

TEST(MkdbProgram, NamesWithTabsAndNewlinesStayOnOneLine) {
  TempDir dir;
  // A real tab and a real newline in the file name; written raw, they would add a field and break
  // the entry in two.
  const std::string odd = dir / "a\tb\nc.pdb";
  writeFile(odd, chainPdb(9));
  const RunResult run = runProgram({kMkdb, "-q", "--srvdb", dir / "db", odd});
  ASSERT_EQ(run.status, 0) << run.err;
  // The doubled backslashes stand for the two-character escapes that the names file holds. The
  // last two tabs are real and separate the fields.
  EXPECT_EQ(fileLines(dir / "db.names"), withIdentity({dir / "a\\tb\\nc.pdb\t9\tA"}, dir / "db"));
}

TEST(MkdbProgram, WrongCommandLinesPrintTheUsageAndWriteNothing) {
  TempDir dir;
  const std::string db = dir / "x.db";
  const std::string ex = QEL_EXAMPLES_DIR;
  // Less obvious cases: --avadb needs a method and a method needs --avadb, two methods exclude
  // each other, and an output may be given once. The two databases may not share a path, nor may
  // one be the names file of the other, as x.db.names is for x.db.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {ex},
      {"--srvdb", db},
      {"--avadb", db, ex},
      {"-sw2", "--srvdb", db, ex},
      {"-sw3", "--avadb", db, ex},
      {"-nw1", "-sw1", "--avadb", db, ex},
      {"--srvdb", db, "-j", "0", ex},
      {"--srvdb", db, "-j", "many", ex},
      {"--srvdb", db, "-j"},
      {"--srvdb"},
      {"--srvdb", "", ex},
      {"--srvdb", db, "--srvdb", db + "2", ex},
      {"-sw2", "--avadb", db, "--srvdb", db, ex},
      {"-sw2", "--avadb", db + ".names", "--srvdb", db, ex},
      {"--bogus", "--srvdb", db, ex},
  };
  for (const auto& args : cases) {
    std::string label;
    for (const auto& a : args) label += a + " ";
    SCOPED_TRACE(label);
    std::vector<std::string> argv = {kMkdb};
    argv.insert(argv.end(), args.begin(), args.end());
    const RunResult run = runProgram(argv);
    // Status 1 is for the command line itself, apart from 2 for skipped inputs and 3 for unusable
    // files.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("qelMkDB: "), std::string::npos);
    EXPECT_NE(run.err.find("Usage: qelMkDB"), std::string::npos);
    // Checked after every case, as all of them name the same output path and none may create it.
    EXPECT_TRUE(fs::is_empty(dir.path));
  }
}

TEST(MkdbProgram, HelpGoesToStandardOutput) {
  const RunResult run = runProgram({kMkdb, "--help"});
  // Help that was asked for is a success on standard output; the same usage text after a mistake
  // goes to standard error with status 1.
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("Usage: qelMkDB"), std::string::npos);
}

}  // namespace
