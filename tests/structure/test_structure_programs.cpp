// qelOvO, qelMkDB and qelQuery on mmCIF, gzip and chosen chains: the same
// reports, databases and requests as from the PDB files.
#include <gtest/gtest.h>

#include <algorithm>

#include "fake_daemon.h"
#include "structure_file.h"
#include "tool_test_support.h"
#include "two_letter_chains.h"

namespace {

// Runs the three command-line programs as separate processes and compares their output, exit
// status and written files across input formats. The PDB examples serve as the reference: the same
// structures as mmCIF, plain or gzip-compressed, must give equal reports, equal database bytes and
// equal daemon requests. Other tests pick chains with a PATH:CHAIN argument, build one entry per
// chain, or walk directories holding files that are no structures. Generated files go into a
// temporary directory that each test makes for itself, and a fake daemon in the test answers the
// queries.
const std::string kOvo = QEL_OVO_PROGRAM;
const std::string kMkdb = QEL_MKDB_PROGRAM;
const std::string kQuery = QEL_QUERY_PROGRAM;
const std::string kTwins = QEL_SOURCE_DIR "/tests/structure/twins/";
const std::string kData = QEL_SOURCE_DIR "/tests/structure/data/";

// Cuts at the first dot, so 1hpv.pdb and 1hpv.cif.gz both give 1hpv and an example finds its twin;
// removing only the last extension would leave 1hpv.cif.
std::string stem(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  return name.substr(0, name.find('.'));
}

// Plain copies of the gzip-compressed twins, in a directory of their own.
void unpackTwins(const TempDir& dir, const std::string& sub) {
  fs::create_directory(dir.path / sub);
  for (const auto& example : examplePaths()) {
    const std::string packed = kTwins + stem(example) + ".cif.gz";
    // The shell is needed for the redirection, and the single quotes keep paths with blanks in one
    // piece.
    const RunResult run = runProgram({"/bin/sh", "-c", "gzip -dc '" + packed + "' > '" + dir / (sub + "/" + stem(example) + ".cif") + "'"});
    // A failed assertion leaves only this helper; the calling test goes on and then meets the
    // missing files.
    ASSERT_EQ(run.status, 0) << run.err;
  }
}

TEST(StructurePrograms, OvoReportsOfTheMmcifTwinsAreThoseOfThePdbFiles) {
  TempDir dir;
  unpackTwins(dir, "cif");
  const std::vector<std::string> examples = examplePaths();
  ASSERT_EQ(examples.size(), 6u);
  // Every twin in both places, plain and gzip, each example with its neighbour.
  for (const char* method : {"-nw1", "-nw2", "-sw1", "-sw2"}) {
    for (size_t i = 0; i < examples.size(); ++i) {
      // The index wraps around, so with six examples the last one (5) is paired with the first
      // (0), and each example appears once on either side.
      const size_t j = (i + 1) % examples.size();
      const std::string a = stem(examples[i]), b = stem(examples[j]);
      SCOPED_TRACE(std::string(method) + " " + a + " " + b);
      const RunResult pdb = runProgram({kOvo, method, examples[i], examples[j]});
      ASSERT_EQ(pdb.status, 0) << pdb.out;
      // The first structure is a plain mmCIF file and the second a gzip one, so both kinds of
      // input are read in a single run.
      const RunResult cif = runProgram({kOvo, method, dir / ("cif/" + a + ".cif"), kTwins + b + ".cif.gz"});
      EXPECT_EQ(cif.status, 0);
      EXPECT_EQ(cif.out, pdb.out);
      EXPECT_EQ(cif.err, pdb.err);
      // Mixed: a gzip twin against a PDB file (one method is enough).
      if (std::string(method) != "-sw2") continue;
      // The order of the pair is reversed here, so the reference has to be run again with the PDB
      // files in that same order.
      const RunResult swappedPdb = runProgram({kOvo, method, examples[j], examples[i]});
      const RunResult swapped = runProgram({kOvo, method, kTwins + b + ".cif.gz", examples[i]});
      EXPECT_EQ(swapped.status, 0);
      EXPECT_EQ(swapped.out, swappedPdb.out);
    }
  }
}

TEST(StructurePrograms, OvoReadsTheChainNamedAfterTheLastColon) {
  const std::string ex = QEL_EXAMPLES_DIR;
  const RunResult pdb = runProgram({kOvo, "-sw2", ex + "/1hpv.pdb:B", ex + "/3al1.pdb:B"});
  const RunResult cif = runProgram({kOvo, "-sw2", kTwins + "1hpv.cif.gz:B", kTwins + "3al1.cif.gz:B"});
  ASSERT_EQ(pdb.status, 0) << pdb.out;
  EXPECT_EQ(cif.out, pdb.out);
  const RunResult chainA = runProgram({kOvo, "-sw2", ex + "/1hpv.pdb", ex + "/3al1.pdb"});
  // Without this difference the comparisons of chain B would also pass if the chain name were
  // ignored.
  EXPECT_NE(chainA.out, pdb.out);
  // Naming chain A must give the report of the plain paths, which shows that A is the default
  // chain of both files.
  EXPECT_EQ(runProgram({kOvo, "-sw2", ex + "/1hpv.pdb:A", ex + "/3al1.pdb:A"}).out, chainA.out);
  // A gzip PDB file, as the archive gives them (.ent.gz), with and without a chain.
  TempDir dir;
  writeGzipFile(dir / "pdb1hpv.ent.gz", readFile(ex + "/1hpv.pdb"));
  EXPECT_EQ(runProgram({kOvo, "-sw2", dir / "pdb1hpv.ent.gz", ex + "/3al1.pdb"}).out, chainA.out);
  EXPECT_EQ(runProgram({kOvo, "-sw2", dir / "pdb1hpv.ent.gz:B", ex + "/3al1.pdb:B"}).out, pdb.out);

  const std::string fab = kData + "fab_1a0q.cif";
  const RunResult unknown = runProgram({kOvo, "-nw1", ex + "/bpti.pdb", fab + ":Q"});
  // The program ends with status 2 and reports on standard output; the first line names the path
  // without its chain, the second repeats the argument as given.
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.out, "Error, " + fab + ": no chain Q; chains with C-alpha atoms: L, H\n"
                         "Error, no C-alpha residue read from PDB file " + fab + ":Q\n");
  // Antibody heavy chain with insertion codes against itself, from both formats.
  const RunResult heavy = runProgram({kOvo, "-nw1", kData + "fab_1a0q.pdb:H", fab + ":H"});
  EXPECT_EQ(heavy.status, 0) << heavy.out;
  // Three lines of 15 characters each make the 45: a two-character margin, twelve residues and the
  // newline. The two sequences and the line below them agree in full.
  EXPECT_EQ(heavy.out.substr(0, 45), "0 ISPGLNSLTYVD\n0 ISPGLNSLTYVD\n  ISPGLNSLTYVD\n");
}

// The entry lines of a names file: all but its closing identity line.
std::vector<std::string> entryLines(const std::string& path) {
  std::vector<std::string> lines = fileLines(path);
  EXPECT_FALSE(lines.empty()) << path;
  if (!lines.empty()) {
    // Checks the prefix at position 0 before the line is dropped, so a missing identity line is
    // reported instead of silently costing an entry.
    EXPECT_EQ(lines.back().rfind("#qel-db\t", 0), 0u) << path;
    lines.pop_back();
  }
  return lines;
}

// Columns count from 0 and are split at tabs. For "x\t99\tA" and column 2 the start moves from 0
// to 2 to 5, giving "A"; the last column has no tab behind it, and substr then stops at the end of
// the line. A line must have the asked column, because a failed find wraps the start back to 0.
std::vector<std::string> namesColumn(const std::string& path, size_t column) {
  std::vector<std::string> values;
  for (const std::string& line : entryLines(path)) {
    size_t start = 0;
    for (size_t k = 0; k < column; ++k) start = line.find('\t', start) + 1;
    values.push_back(line.substr(start, line.find('\t', start) - start));
  }
  return values;
}

TEST(StructurePrograms, MkdbWritesTheSameDatabasesFromEitherFormatGzipOrNot) {
  TempDir dir;
  unpackTwins(dir, "cif");
  fs::create_directory(dir.path / "gz");
  for (const auto& example : examplePaths())
    fs::copy_file(kTwins + stem(example) + ".cif.gz", dir / ("gz/" + stem(example) + ".cif.gz"));
  std::vector<std::string> dbs;
  for (const std::string& source : {std::string(QEL_EXAMPLES_DIR), dir / "cif", dir / "gz"}) {
    // The number of finished builds names the output: db0 from the PDB files, db1 from plain mmCIF
    // and db2 from gzip, so db0 is the reference below.
    const std::string out = dir / ("db" + std::to_string(dbs.size()));
    const RunResult run = runProgram({kMkdb, "-q", "-sw2", "--avadb", out + ".ava", "--srvdb", out + ".srv", source});
    ASSERT_EQ(run.status, 0) << run.err;
    dbs.push_back(out);
  }
  for (size_t k = 1; k < dbs.size(); ++k) {
    // Comparing inside EXPECT_TRUE keeps the binary contents out of the failure message.
    EXPECT_TRUE(readFile(dbs[k] + ".ava") == readFile(dbs[0] + ".ava")) << dbs[k];
    EXPECT_TRUE(readFile(dbs[k] + ".srv") == readFile(dbs[0] + ".srv")) << dbs[k];
    // Only columns 1 and 2, the length and the chain, are compared; column 0 holds the paths,
    // which differ between the sources.
    EXPECT_EQ(namesColumn(dbs[k] + ".ava.names", 1), namesColumn(dbs[0] + ".ava.names", 1));
    EXPECT_EQ(namesColumn(dbs[k] + ".ava.names", 2), namesColumn(dbs[0] + ".ava.names", 2));
  }
  EXPECT_EQ(namesColumn(dbs[0] + ".srv.names", 2), (std::vector<std::string>{"A", "A", "A", "A", "A", "I"}));
}

TEST(StructurePrograms, MkdbMakesOneEntryPerChainWhenAsked) {
  TempDir dir;
  const std::string hpv = std::string(QEL_EXAMPLES_DIR) + "/1hpv.pdb";
  const std::string lac = kData + "lac_dna_1lcd_archive.cif";
  const std::string fab = kData + "fab_1a0q.pdb";
  // Four inputs give six entries: both chains of 1hpv, one of the DNA complex, just H of the
  // antibody because the argument names it, and both of 3al1.
  const RunResult run = runProgram(
      {kMkdb, "-q", "--all-chains", "--srvdb", dir / "each", hpv, lac, fab + ":H", kTwins + "3al1.cif.gz"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> expected = {
      hpv + ":A\t99\tA", hpv + ":B\t99\tB", lac + ":A\t4\tA", fab + ":H\t12\tH",
      kTwins + "3al1.cif.gz:A\t12\tA", kTwins + "3al1.cif.gz:B\t12\tB"};
  EXPECT_EQ(entryLines(dir / "each.names"), expected);
  EXPECT_NE(run.err.find("wrote 6 entries"), std::string::npos) << run.err;

  // Each entry is the one a single-chain build of PATH:CHAIN writes.
  std::vector<std::string> args = {kMkdb, "-q", "--srvdb", dir / "one"};
  // The text before the first tab is PATH:CHAIN, so the entry names of the first build serve
  // directly as the inputs of the second, which runs without --all-chains.
  for (const std::string& line : expected) args.push_back(line.substr(0, line.find('\t')));
  ASSERT_EQ(runProgram(args).status, 0);
  EXPECT_TRUE(readFile(dir / "one") == readFile(dir / "each"));
  EXPECT_EQ(entryLines(dir / "one.names"), expected);
}

// Two-character chain names (columns 21-22): one entry each, and each
// entry's name reads its own chain again.
TEST(StructurePrograms, TwoCharacterChainNamesKeepTheirChains) {
  TempDir dir;
  const std::string two = dir / "two.pdb";
  writeFile(two, twoLetterChainText('X'));
  const RunResult run = runProgram({kMkdb, "-q", "--all-chains", "--srvdb", dir / "t.db", two});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(entryLines(dir / "t.db.names"), (std::vector<std::string>{two + ":XA\t29\tXA", two + ":A\t31\tA"}));
  const std::string ex = QEL_EXAMPLES_DIR;
  const RunResult plain = runProgram({kOvo, "-sw2", ex + "/1sp1.pdb", ex + "/1sp2.pdb"});
  ASSERT_EQ(plain.status, 0) << plain.out;
  EXPECT_EQ(runProgram({kOvo, "-sw2", two + ":XA", two + ":A"}).out, plain.out);
  // Without a chain name the file must give XA, its first entry, and so the same report as the
  // line above.
  EXPECT_EQ(runProgram({kOvo, "-sw2", two, two + ":A"}).out, plain.out);
}

TEST(StructurePrograms, MkdbRecursesAndCountsTheFilesThatAreNoStructures) {
  TempDir dir;
  const std::string root = dir / "mirror";
  for (const char* sub : {"/divided", "/divided/hp", "/divided/sp"}) fs::create_directories(root + sub);
  fs::copy_file(kTwins + "1hpv.cif.gz", root + "/divided/hp/1hpv.cif.gz");
  fs::copy_file(kTwins + "1sp1.cif.gz", root + "/divided/sp/1sp1.cif.gz");
  fs::copy_file(std::string(QEL_EXAMPLES_DIR) + "/1sp2.pdb", root + "/divided/sp/1sp2.pdb");
  writeFile(root + "/README", "Mirror of the archive.\n");
  // A valid gzip file whose content is no structure: it has to be left out like README, not
  // reported as a damaged input.
  writeGzipFile(root + "/divided/hp/listing.gz", "1hpv\n");
  const RunResult run = runProgram({kMkdb, "-q", "-r", "--srvdb", dir / "db", root});
  EXPECT_EQ(run.status, 0) << run.err;
  // The order is part of the check: entries follow the paths, hp before sp and 1sp1 before 1sp2.
  EXPECT_EQ(namesColumn(dir / "db.names", 0),
            (std::vector<std::string>{root + "/divided/hp/1hpv.cif.gz", root + "/divided/sp/1sp1.cif.gz",
                                      root + "/divided/sp/1sp2.pdb"}));
  // Two files are left out but only the first is named, with dots for the rest; with a single file
  // the wording changes to the singular, as checked further down.
  const std::string summary =
      "qelMkDB: left out 2 files of the input directories that are not structure files (" + root + "/README, ...)\n";
  EXPECT_NE(run.err.find(summary), std::string::npos) << run.err;
  // Files that are left out do not count as inputs, so the total is 3 and not 5, and the status
  // stays 0.
  EXPECT_NE(run.err.find("0 of 3 inputs skipped"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("skipped " + root), std::string::npos) << run.err;

  // Without -r the subdirectories stay out; a damaged file there still counts.
  writeFile(root + "/broken.cif.gz", "\x1f\x8b\x08\x00 not really");
  const RunResult flat = runProgram({kMkdb, "-q", "--srvdb", dir / "flat", root, kTwins + "bpti.cif.gz"});
  // The damaged file counts as a skipped input and gives status 2, while README is still merely
  // left out; the two structures below the subdirectories are not visited.
  EXPECT_EQ(flat.status, 2) << flat.err;
  EXPECT_NE(flat.err.find("skipped " + root + "/broken.cif.gz"), std::string::npos) << flat.err;
  EXPECT_NE(flat.err.find("left out 1 file of the input directories that is not a structure file (" + root +
                          "/README)"),
            std::string::npos)
      << flat.err;
}

template <typename T>
void append(std::string& out, T value) {
  // Copies the value's bytes in the machine's own order, so the argument's type fixes the width in
  // the message; that is why the callers write uint32_t{2} and 0.5f. T has to be a plain type
  // without pointers.
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

TEST(StructurePrograms, QuerySendsTheChosenChainAndReadsTheChainColumn) {
  TempDir dir;
  // The second name holds a backslash and a t, not a real tab, and the output must show it
  // unchanged; its chain column is empty.
  writeFile(dir / "db.names", "a.cif:A\t10\tA\nb\\tx.pdb\t20\t\nc.cif.gz:B\t30\tB\n");
  ChainRequest chainB;
  chainB.kind = ChainRequest::Named;
  chainB.name = "B";
  const StructureRead read = readStructureFile(std::string(QEL_EXAMPLES_DIR) + "/1hpv.pdb", chainB);
  ASSERT_EQ(read.chains.size(), 1u);
  std::string expectedRequest;
  // The expected request is two, the number of points and zero, four bytes each, followed by x, y
  // and z of each point in chain order.
  append(expectedRequest, uint32_t{2});
  append(expectedRequest, static_cast<uint32_t>(read.chains[0].points.size()));
  append(expectedRequest, int32_t{0});
  for (const _point& p : read.chains[0].points) {
    append(expectedRequest, p.x);
    append(expectedRequest, p.y);
    append(expectedRequest, p.z);
  }
  for (const std::string& query : {std::string(QEL_EXAMPLES_DIR) + "/1hpv.pdb:B", kTwins + "1hpv.cif.gz:B"}) {
    SCOPED_TRACE(query);
    FakeDaemon daemon;
    // The answer is a count followed by pairs of entry index and score, here in the order count,
    // score, index, score as the program reads them.
    append(daemon.answer, uint32_t{2});
    append(daemon.answer, 0.5f);
    append(daemon.answer, uint32_t{1});
    append(daemon.answer, 0.25f);
    startFakeDaemon(daemon);
    const RunResult run = runProgram(
        {kQuery, "--names", dir / "db.names", "-p", std::to_string(daemon.port), "-n", "2", query});
    // The daemon is stopped before its request is compared below, so the test does not read the
    // buffer while it is still serving.
    stopFakeDaemon(daemon);
    EXPECT_EQ(run.status, 0) << run.err;
    // The entry numbers count from 0 in the names file: 2 is its third line, c.cif.gz:B, and 1 its
    // second. Scores of 0.5 and 0.25 are exact in binary, so their printed text is too.
    EXPECT_EQ(run.out, "1\t2\tc.cif.gz:B\t0.5\n2\t1\tb\\tx.pdb\t0.25\n");
    EXPECT_TRUE(daemon.request == expectedRequest);
  }
  // Nothing listens on this port, yet the whole error text is about the chain, so a wrong chain
  // name must be reported before any failure to connect.
  const RunResult unknown = runProgram({kQuery, "-p", std::to_string(unusedPort()), kTwins + "1hpv.cif.gz:C"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err, "qelQuery: " + kTwins + "1hpv.cif.gz: no chain C; chains with C-alpha atoms: A, B\n");
}

}  // namespace
