// qelQuery's named table against a stand-in daemon: TSV and JSON parsed
// back, alignment columns against the in-process comparison, hits whose
// files cannot be used, several queries, and the superpositions written.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "chain_of_file.h"
#include "compare_chains.h"
#include "fake_daemon.h"
#include "score_background.h"
#include "search_wire.h"
#include "structure_argument.h"
#include "structure_file.h"
#include "table_text.h"
#include "tool_test_support.h"

namespace {

// The build supplies these paths as macros: the qelQuery binary the tests run as a separate
// process, and the directory of example structures. Both must convert to std::string;
// QEL_SOURCE_DIR, used further down, must be a string literal because it is joined to one.
const std::string kQuery = QEL_QUERY_PROGRAM;
const std::string kExamples = QEL_EXAMPLES_DIR;

using Row = std::map<std::string, std::string>;

std::vector<std::string> splitTabs(const std::string& line) { return splitFields(line); }

// Rows keyed by the header's column names; every line has as many fields.
std::vector<Row> parseTsv(const std::string& text, std::vector<std::string>* header) {
  // The first line becomes the header and each later line a Row. A field count that differs from
  // the header's is recorded as a failure, but parsing goes on, so the caller still gets every
  // line and can report its own mismatches.
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  *header = splitTabs(line);
  std::vector<Row> rows;
  while (std::getline(in, line)) {
    const std::vector<std::string> fields = splitTabs(line);
    EXPECT_EQ(fields.size(), header->size()) << line;
    Row row;
    // The loop stops at the shorter of the two sizes because the EXPECT above does not return. A
    // column missing from a short line is then absent from the Row, and a later row.at() throws
    // std::out_of_range instead of giving an empty text.
    for (size_t c = 0; c < fields.size() && c < header->size(); ++c) row[(*header)[c]] = fields[c];
    rows.push_back(row);
  }
  return rows;
}

// Gives the first chain of the file. EXPECT is used because ASSERT cannot be used in a function
// that returns a value; on a failed read the test is marked as failed and continues with an empty
// chain.
StructureChain chainOf(const std::string& path) {
  const StructureRead read = readStructureFile(path);
  EXPECT_FALSE(read.chains.empty()) << path;
  return read.chains.empty() ? StructureChain() : read.chains.front();
}

// The order counts: the tests compare the parsed header with these lists as vectors, so a column
// moved in the program's output fails as surely as one that is missing.
const std::vector<std::string> kBaseColumns = {"query", "query_chain", "rank",         "target",       "target_chain",
                                                "index", "raw",         "norm",         "query_length", "target_length"};
const std::vector<std::string> kAlignmentColumns = {"aligned_length", "identity_pct", "query_start",
                                                     "query_end",      "target_start", "target_end",
                                                     "rmsd",           "tm_query",     "tm_target"};
const std::vector<std::string> kStatisticsColumns = {"evalue", "prob", "evalue_source"};

// Concatenates the lists in the order given. They are passed by pointer so that the braces at the
// call do not copy each vector.
std::vector<std::string> joined(std::initializer_list<const std::vector<std::string>*> parts) {
  std::vector<std::string> all;
  for (const std::vector<std::string>* p : parts) all.insert(all.end(), p->begin(), p->end());
  return all;
}

// The full header of a run with --align. This must stay below the three lists: objects in one
// source file are initialised in order of definition, and joined() reads all three at start-up.
const std::vector<std::string> kColumns = joined({&kBaseColumns, &kAlignmentColumns, &kStatisticsColumns});

// What one run of qelQuery left behind: its exit status and output, and the raw bytes the daemon
// received, with one entry for each request.
struct QueryRun {
  RunResult result;
  std::vector<std::string> requests;
};

// Runs qelQuery against a daemon that gives the prepared answer. The connection count must match
// the number of queries that the command line leads to: a run with three queries passes 3 and
// later finds three requests.
QueryRun query(const std::vector<std::string>& args, const std::string& answer, unsigned connections = 1) {
  FakeDaemon daemon;
  daemon.answer = answer;
  daemon.padToRequest = true;
  daemon.connections = connections;
  // The order of the steps matters. The daemon is started before its port goes into the argument
  // list, and it is stopped before its requests are copied, so that the copy holds the finished
  // exchange.
  startFakeDaemon(daemon);
  std::vector<std::string> argv = {kQuery, "-p", std::to_string(daemon.port), "-t", "10"};
  argv.insert(argv.end(), args.begin(), args.end());
  QueryRun run;
  run.result = runProgram(argv);
  stopFakeDaemon(daemon);
  run.requests = daemon.requests;
  return run;
}

// Names of the examples 1sp1, 3znf and 1sp2 (indices 0-2), a missing file
// (3) and 1hpv with a wrong residue count (4).
std::string namesOf(const TempDir& dir) {
  // Each entry is path, residue count and chain, separated by tabs. The / binds tighter than +, so
  // dir / "absent.pdb" is formed first and then joined to the text around it.
  const std::string names = kExamples + "/1sp1.pdb\t29\tA\n" + kExamples + "/3znf.pdb\t30\tA\n1sp2.pdb\t31\tA\n" +
                            dir / "absent.pdb" + "\t40\tA\n" + kExamples + "/1hpv.pdb\t98\tA\n";
  writeFile(dir / "db.names", names);
  // A relative path is also looked for beside the names file.
  fs::copy_file(kExamples + "/1sp2.pdb", dir / "1sp2.pdb");
  return dir / "db.names";
}

TEST(QueryTable, TsvAndJsonCarryTheHitsAndTheirAlignments) {
  TempDir dir;
  const std::string names = namesOf(dir);
  const std::string query1sp1 = kExamples + "/1sp1.pdb";
  // Four records are sent but three rows are expected: the kNoSequence record carries no hit and
  // must not show up in the table, although -n 4 would leave room for it.
  const std::string answer = answerRecord(0, 28.0f) + answerRecord(1, 12.5f) + answerRecord(2, 12.0f) + answerRecord(qel::kNoSequence, 0);
  // No --format is given, so this also checks that the table comes out as TSV by default.
  const QueryRun tsv = query({"--names", names, "-n", "4", "--align", query1sp1}, answer);
  ASSERT_EQ(tsv.result.status, 0) << tsv.result.err;
  // The names file records no database identity: one warning, nothing else.
  EXPECT_NE(tsv.result.err.find("records no database identity"), std::string::npos) << tsv.result.err;
  // Each message ends its line, so a single newline means a single message.
  EXPECT_EQ(std::count(tsv.result.err.begin(), tsv.result.err.end(), '\n'), 1) << tsv.result.err;
  std::vector<std::string> header;
  const std::vector<Row> rows = parseTsv(tsv.result.out, &header);
  EXPECT_EQ(header, kColumns);
  ASSERT_EQ(rows.size(), 3u) << tsv.result.out;

  const StructureChain q = chainOf(query1sp1);
  const std::vector<std::string> targets = {query1sp1, kExamples + "/3znf.pdb", dir / "1sp2.pdb"};
  const float scores[] = {28.0f, 12.5f, 12.0f};
  // The residue counts from the names file, which the target_length column must repeat and the
  // normalised score below uses.
  const uint32_t lengths[] = {29, 30, 31};
  for (size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE(r);
    const Row& row = rows[r];
    EXPECT_EQ(row.at("query"), query1sp1);
    EXPECT_EQ(row.at("query_chain"), "A");
    EXPECT_EQ(row.at("rank"), std::to_string(r + 1));
    EXPECT_EQ(row.at("index"), std::to_string(r));
    EXPECT_EQ(row.at("target_chain"), "A");
    EXPECT_EQ(row.at("raw"), numberText(scores[r]));
    // The normalised score is raw / sqrt((query length - 1) * (target length - 1)), and 28 is 29 -
    // 1. The first row gives 28 / sqrt(28 * 28) = 1, the second 12.5 / sqrt(28 * 29), about 0.439.
    // It is computed in float because the result is compared as text.
    const float norm = scores[r] / std::sqrt(28.0f * static_cast<float>(lengths[r] - 1));
    EXPECT_EQ(row.at("norm"), numberText(norm));
    EXPECT_EQ(row.at("query_length"), "29");
    EXPECT_EQ(row.at("target_length"), std::to_string(lengths[r]));
    ChainComparison c;
    std::string error;
    const StructureChain t = chainOf(targets[r]);
    // The command line names no --method, so agreement with this comparison also fixes -sw2 as the
    // default. ASSERT is needed here, since the checks below take the first and last element of
    // c.pairs.
    ASSERT_TRUE(compareChains(*findProfileMethod("-sw2"), q, t, &c, &error)) << error;
    EXPECT_EQ(row.at("aligned_length"), std::to_string(c.length));
    EXPECT_EQ(row.at("identity_pct"), numberText(c.percentage));
    // Starts and ends are the residue ids of the structure, not positions in the chain: the first
    // and last aligned pairs give the positions, and ids turns them into names. In a pair, a
    // indexes the query and b the target.
    EXPECT_EQ(row.at("query_start"), residueIdText(q.ids[c.pairs.front().a]));
    EXPECT_EQ(row.at("query_end"), residueIdText(q.ids[c.pairs.back().a]));
    EXPECT_EQ(row.at("target_start"), residueIdText(t.ids[c.pairs.front().b]));
    EXPECT_EQ(row.at("target_end"), residueIdText(t.ids[c.pairs.back().b]));
    EXPECT_EQ(row.at("rmsd"), numberText(c.rmsd));
    EXPECT_EQ(row.at("tm_query"), numberText(c.tmScoreA));
    EXPECT_EQ(row.at("tm_target"), numberText(c.tmScoreB));
    // Five entries: too few for a fit of the query's scores, the fallback model's E-values.
    EXPECT_EQ(row.at("evalue_source"), "fallback");
    EXPECT_GT(std::stod(row.at("evalue")), 0.0);
    // The probability stays empty here; the refinement test below shows it filled when --refine is
    // given.
    EXPECT_EQ(row.at("prob"), "");
  }
  // The higher score, 28 against 12.5, must have the smaller E-value.
  EXPECT_LT(std::stod(rows[0].at("evalue")), std::stod(rows[1].at("evalue")));
  // Every entry's score is asked for, for the fit.
  uint32_t asked = 0;
  // The first four bytes of a request hold the number of hits wanted. memcpy reads them without an
  // alignment problem, and at(0) throws if no request arrived. The 5 is the size of the names
  // file, not the 4 of -n.
  std::memcpy(&asked, tsv.requests.at(0).data(), 4);
  EXPECT_EQ(asked, 5u);
  EXPECT_EQ(rows[1].at("target"), kExamples + "/3znf.pdb");
  EXPECT_EQ(rows[2].at("target"), "1sp2.pdb");  // as the names file gives it

  // One thread aligns the same rows as every processor does.
  for (const char* threads : {"-j", "--threads"}) {
    // The outputs are compared as whole texts, so neither the order of the rows nor a single digit
    // may depend on the number of threads.
    const QueryRun one = query({"--names", names, "-n", "4", "--align", threads, "1", query1sp1}, answer);
    EXPECT_EQ(one.result.status, 0) << one.result.err;
    EXPECT_EQ(one.result.out, tsv.result.out) << threads;
  }

  // The same hits as JSON: the same values, numbers as numbers.
  const QueryRun json = query({"--names", names, "-n", "4", "--align", "--format", "json", query1sp1}, answer);
  ASSERT_EQ(json.result.status, 0) << json.result.err;
  const nlohmann::json parsed = nlohmann::json::parse(json.result.out);
  ASSERT_TRUE(parsed.is_array());
  ASSERT_EQ(parsed.size(), rows.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    // Equal size together with at() for every column, which throws on a missing key, shows that
    // the object has exactly the table's columns and no others.
    ASSERT_EQ(parsed[r].size(), kColumns.size());
    for (const std::string& column : kColumns) {
      const nlohmann::json& value = parsed[r].at(column);
      // Brings a JSON value back to its TSV text: null stands for an empty field, as in prob, a
      // string is taken as it is, and a number goes through the numberText used for the expected
      // TSV values.
      const std::string text = value.is_null()     ? ""
                               : value.is_string() ? value.get<std::string>()
                                                   : numberText(value.get<double>());
      EXPECT_EQ(text, rows[r].at(column)) << column;
    }
  }
  // Without --align: no alignment columns, and -k 1 gives the normalised
  // score from the daemon.
  const QueryRun plain = query({"--names", names, "-n", "1", "-k", "1", "--format", "tsv", query1sp1},
                          answerRecord(1, 0.5f));
  ASSERT_EQ(plain.result.status, 0) << plain.result.err;
  const std::vector<Row> plainRows = parseTsv(plain.result.out, &header);
  EXPECT_EQ(header, joined({&kBaseColumns, &kStatisticsColumns}));
  ASSERT_EQ(plainRows.size(), 1u);
  EXPECT_EQ(plainRows[0].at("norm"), "0.5");
  // With -k 1 the daemon's 0.5 is the normalised score, and raw is worked back from it: 0.5 *
  // sqrt(28 * 29), about 14.25, for 29 query and 30 target residues.
  EXPECT_EQ(plainRows[0].at("raw"), numberText(0.5f * std::sqrt(28.0f * 29.0f)));
}

TEST(QueryTable, HitsWhoseFilesCannotBeUsedGetEmptyAlignments) {
  TempDir dir;
  const std::string names = namesOf(dir);
  // The daemon's order puts the missing file (entry 3) in row 0 and the wrong residue count (entry
  // 4) in row 2, with a usable hit between them. This shows that a failed hit does not disturb the
  // next one.
  const QueryRun run = query({"--names", names, "-n", "3", "--align", kExamples + "/1sp1.pdb"},
                        answerRecord(3, 5.0f) + answerRecord(1, 4.0f) + answerRecord(4, 3.0f));
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  std::vector<std::string> header;
  const std::vector<Row> rows = parseTsv(run.result.out, &header);
  ASSERT_EQ(rows.size(), 3u);
  // Only the alignment columns are emptied. The scores came from the daemon and need no file, so
  // raw is still there, and the exit status stays 0.
  for (const size_t r : {size_t{0}, size_t{2}}) {
    for (const std::string& column : kAlignmentColumns) EXPECT_EQ(rows[r].at(column), "") << r << column;
    EXPECT_NE(rows[r].at("raw"), "");
  }
  EXPECT_NE(rows[1].at("rmsd"), "");
  // One warning for each, naming the hit and the reason.
  size_t warnings = 0;
  // Counts the matches. The ++at steps past the start of the last match, without which find would
  // return the same place for ever.
  for (size_t at = 0; (at = run.result.err.find("; no alignment\n", at)) != std::string::npos; ++at) ++warnings;
  EXPECT_EQ(warnings, 2u) << run.result.err;
  // Hits are numbered from 1 in the messages, so row 0 is hit 1 and row 2 is hit 3.
  EXPECT_NE(run.result.err.find("hit 1 of " + kExamples + "/1sp1.pdb: " + dir / "absent.pdb" + ": "),
            std::string::npos)
      << run.result.err;
  EXPECT_NE(run.result.err.find("hit 3 of " + kExamples + "/1sp1.pdb: " + kExamples +
                                "/1hpv.pdb: 99 residues, the names file says 98"),
            std::string::npos)
      << run.result.err;
}

// Entries named PATH:CHAIN (qelMkDB --all-chains) and PATH:CHAIN:MODEL are
// read as every program reads those names: each hit gets its alignment.
TEST(QueryTable, EntriesNamedWithTheirChainOrModelAreAligned) {
  TempDir dir;
  const std::string nmr = QEL_SOURCE_DIR "/tests/structure/data/ubiquitin_nmr_1d3z.pdb";
  // Two chains of one file and one chain of a chosen model. The third entry states 3 residues, and
  // since a wrong count would cost the hit its alignment, this also checks that the right part of
  // the file is counted.
  writeFile(dir / "db.names", kExamples + "/1hpv.pdb:A\t99\tA\n" + kExamples + "/1hpv.pdb:B\t99\tB\n" + nmr +
                                  ":A:2\t3\tA\n");
  const std::string query1sp1 = kExamples + "/1sp1.pdb";
  const QueryRun run = query({"--names", dir / "db.names", "-n", "3", "--align", query1sp1},
                             answerRecord(1, 5.0f) + answerRecord(0, 4.0f) + answerRecord(2, 3.0f));
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_EQ(run.result.err.find("no alignment"), std::string::npos) << run.result.err;
  std::vector<std::string> header;
  const std::vector<Row> rows = parseTsv(run.result.out, &header);
  ASSERT_EQ(rows.size(), 3u);
  const StructureChain q = readStructureFile(query1sp1).chains.at(0);
  // In the daemon's order (entries 1, 0, 2), not that of the names file, so that chain B comes
  // first and a mix-up of the two chains would show.
  const char* const targets[] = {"/1hpv.pdb:B", "/1hpv.pdb:A", ":A:2"};
  for (size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE(targets[r]);
    // The expected chain is read through the name printed in the row itself. The target column
    // must therefore keep its chain and model suffix, and that name must select exactly one chain.
    const StructureSource source = parseStructureArgument(rows[r].at("target"));
    const StructureRead read = readStructureFile(source.path, source.request);
    ASSERT_EQ(read.chains.size(), 1u) << read.reason;
    ChainComparison c;
    std::string error;
    ASSERT_TRUE(compareChains(*findProfileMethod("-sw2"), q, read.chains[0], &c, &error)) << error;
    EXPECT_EQ(rows[r].at("rmsd"), numberText(c.rmsd));
    EXPECT_NE(rows[r].at("target").find(targets[r]), std::string::npos);
  }
}

TEST(QueryTable, SeveralQueriesEachCarryTheirRows) {
  TempDir dir;
  const std::string names = namesOf(dir);
  // The list holds a comment, an empty line, a name with a chain suffix and a CR LF line end. Only
  // two queries may come of it, and the carriage return must not become part of the chain name.
  writeFile(dir / "queries", "# more queries\n" + kExamples + "/bpti.pdb\n\n" + kExamples + "/3znf.pdb:A\r\n");
  // Queries on the command line come before those from --list. Each of the three makes its own
  // connection and receives the same two records.
  const QueryRun run = query({"--names", names, "-n", "2", "--format", "tsv", kExamples + "/1sp1.pdb", "--list",
                         dir / "queries"},
                        answerRecord(1, 3.0f) + answerRecord(0, 2.0f), 3);
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  std::vector<std::string> header;
  const std::vector<Row> rows = parseTsv(run.result.out, &header);
  ASSERT_EQ(rows.size(), 6u) << run.result.out;
  // The query column holds the path alone: the :A of the list entry appears only as the chain.
  const std::vector<std::pair<std::string, std::string>> queries = {
      {kExamples + "/1sp1.pdb", "A"}, {kExamples + "/bpti.pdb", "I"}, {kExamples + "/3znf.pdb", "A"}};
  const uint32_t lengths[] = {29, 58, 30};
  ASSERT_EQ(run.requests.size(), 3u);
  for (size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE(r);
    // Each query has two rows in a block, so r / 2 is the query and r % 2 the place within it. Row
    // 3 is the second hit of bpti: rank 2, index 0. Ranks start again at 1 for each query.
    EXPECT_EQ(rows[r].at("query"), queries[r / 2].first);
    EXPECT_EQ(rows[r].at("query_chain"), queries[r / 2].second);
    EXPECT_EQ(rows[r].at("query_length"), std::to_string(lengths[r / 2]));
    EXPECT_EQ(rows[r].at("rank"), std::to_string(r % 2 + 1));
    EXPECT_EQ(rows[r].at("index"), r % 2 ? "0" : "1");
  }
  // A request is 12 bytes plus 12 for each residue of the query: 360 bytes for 29 residues, 708
  // for 58 and 372 for 30.
  for (size_t q = 0; q < 3; ++q) EXPECT_EQ(run.requests[q].size(), 12 + 12 * lengths[q]);

  // A query that cannot be read stops the call before any search.
  const RunResult bad = runProgram({kQuery, "-p", std::to_string(unusedPort()), "--names", names, "--format", "tsv",
                                    kExamples + "/1sp1.pdb", dir / "absent.pdb"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("absent.pdb: "), std::string::npos) << bad.err;
  EXPECT_EQ(bad.err.find("cannot connect"), std::string::npos) << bad.err;
}

// Applies the superposition file's x' = t + U x to p.
_point applyText(const std::string& text, const _point& p) {
  std::istringstream in(text);
  std::string line;
  // The three matrix rows start on the fifth line. Each holds a row index, which is read only to
  // get past it, then the translation and three rotation terms.
  for (int skip = 0; skip < 4; ++skip) std::getline(in, line);
  double out[3];
  for (int m = 0; m < 3; ++m) {
    int index;
    double t, u[3];
    in >> index >> t >> u[0] >> u[1] >> u[2];
    // One coordinate of the moved point: the translation plus the matrix row times p. The sum is
    // kept in double and rounded to float only in the result.
    out[m] = t + u[0] * p.x + u[1] * p.y + u[2] * p.z;
  }
  return _point{static_cast<float>(out[0]), static_cast<float>(out[1]), static_cast<float>(out[2])};
}

// Measures the points where they stand and fits nothing, so b must already be superposed on a. The
// pairs must not be empty, as the mean would be 0 / 0.
double rmsdOfPairs(const StructureChain& a, const StructureChain& b, const std::vector<AlignedPair>& pairs) {
  double sum = 0;
  for (const AlignedPair& p : pairs) {
    const _point u = a.points[p.a], v = b.points[p.b];
    sum += (u.x - v.x) * (u.x - v.x) + (u.y - v.y) * (u.y - v.y) + (u.z - v.z) * (u.z - v.z);
  }
  return std::sqrt(sum / static_cast<double>(pairs.size()));
}

TEST(QueryTable, SuperposedHitsReadBackReproduceTheRmsd) {
  TempDir dir;
  const std::string names = namesOf(dir);
  const std::string query1sp1 = kExamples + "/1sp1.pdb";
  for (const std::string format : {"pdb", "cif"}) {
    SCOPED_TRACE(format);
    // A directory for each format keeps the files of one run from being read in the check of the
    // other.
    const std::string out = dir / ("moved-" + format);
    const QueryRun run = query({"--names", names, "-n", "2", "--align", "--superpose", out, "--superpose-format", format,
                           query1sp1},
                          answerRecord(1, 12.5f) + answerRecord(2, 12.0f));
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    std::vector<std::string> header;
    const std::vector<Row> rows = parseTsv(run.result.out, &header);
    ASSERT_EQ(rows.size(), 2u);
    const StructureChain q = chainOf(query1sp1);
    const std::vector<std::string> targets = {kExamples + "/3znf.pdb", dir / "1sp2.pdb"};
    for (size_t r = 0; r < 2; ++r) {
      const StructureChain t = chainOf(targets[r]);
      // The file name ends in the rank of the hit, so the second hit of the cif run is 1-2.cif.
      const StructureChain moved = chainOf(out + "/1-" + std::to_string(r + 1) + "." + format);
      ChainComparison c;
      std::string error;
      ASSERT_TRUE(compareChains(*findProfileMethod("-sw2"), q, t, &c, &error)) << error;
      // The whole hit is written, not only its aligned residues. This also makes the pair indices
      // found on the unmoved chain valid for the moved one.
      ASSERT_EQ(moved.points.size(), t.points.size());
      // The pairs come from the comparison in process, the coordinates from the written file. The
      // tolerance leaves room for rounded coordinates, which a PDB file gives to three decimals.
      EXPECT_NEAR(rmsdOfPairs(q, moved, c.pairs), std::stod(rows[r].at("rmsd")), 2e-3);
      // The matrix file moves the hit's points where the moved file has them.
      const std::string text = readFile(out + "/1-" + std::to_string(r + 1) + ".txt");
      // Checks every point, including those outside the alignment, so a matrix that fits only the
      // aligned part would fail.
      for (size_t k = 0; k < t.points.size(); ++k) {
        const _point p = applyText(text, t.points[k]);
        EXPECT_NEAR(p.x, moved.points[k].x, 1e-3);
        EXPECT_NEAR(p.y, moved.points[k].y, 1e-3);
        EXPECT_NEAR(p.z, moved.points[k].z, 1e-3);
      }
    }
  }
}

// A hit whose chain name PDB cannot hold: the reason says which option writes
// it (mmCIF), and the hit keeps no half-written files.
TEST(QueryTable, SuperposedHitThatPdbCannotHoldNamesTheCifOption) {
  TempDir dir;
  // The 31 residues of 1sp2 under a four-letter chain name; a PDB file has one column for the
  // chain.
  writeFile(dir / "long.cif", caCif(chainOf(kExamples + "/1sp2.pdb"), "LONG"));
  writeFile(dir / "db.names", dir / "long.cif" + "\t31\tLONG\n");
  const std::string out = dir / "moved";
  // Without --superpose-format the program writes PDB, which is what makes this hit fail.
  const QueryRun run = query({"--names", dir / "db.names", "-n", "1", "--align", "--superpose", out,
                              kExamples + "/1sp1.pdb"},
                             answerRecord(0, 12.5f));
  EXPECT_NE(run.result.err.find("write mmCIF instead (--superpose-format cif)"), std::string::npos)
      << run.result.err;
  EXPECT_FALSE(fs::exists(out + "/1-1.pdb"));
}

TEST(QueryTable, RefinedHitsAreRankedByTheirTmScore) {
  TempDir dir;
  const std::string names = namesOf(dir);
  // The daemon ranks the query's own entry third and a missing file first.
  const QueryRun run = query({"--names", names, "-n", "4", "--refine", "--refine-top", "4", kExamples + "/1sp1.pdb"},
                             answerRecord(3, 9.0f) + answerRecord(1, 8.0f) + answerRecord(0, 7.0f) + answerRecord(2, 6.0f));
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  std::vector<std::string> header;
  const std::vector<Row> rows = parseTsv(run.result.out, &header);
  std::vector<std::string> columns = joined({&kBaseColumns, &kStatisticsColumns});
  // --refine without --align adds its six columns after the statistics and leaves out the
  // alignment columns.
  columns.insert(columns.end(), {"profile_rank", "tm_refined_query", "tm_refined_target", "rmsd_refined",
                                 "aligned_refined", "profile_evalue"});
  EXPECT_EQ(header, columns);
  ASSERT_EQ(rows.size(), 4u);
  // Itself first, TM-score 1 over all 29 residues; the profile columns kept.
  EXPECT_EQ(rows[0].at("index"), "0");
  EXPECT_EQ(rows[0].at("rank"), "1");
  // rank is the new order and profile_rank the daemon's: entry 0 was sent third, with score 7, and
  // moves to the top with that raw score unchanged.
  EXPECT_EQ(rows[0].at("profile_rank"), "3");
  EXPECT_EQ(rows[0].at("raw"), "7");
  EXPECT_NEAR(std::stod(rows[0].at("tm_refined_query")), 1.0, 1e-9);
  EXPECT_NEAR(std::stod(rows[0].at("rmsd_refined")), 0.0, 1e-4);
  EXPECT_EQ(rows[0].at("aligned_refined"), "29");
  // Then the refined hits by falling TM-score, the missing file last.
  EXPECT_GE(std::stod(rows[1].at("tm_refined_query")), std::stod(rows[2].at("tm_refined_query")));
  for (size_t r = 0; r < 3; ++r) EXPECT_NE(rows[r].at("tm_refined_target"), "");
  // The hit that could not be refined is kept, but falls from the daemon's first place to the
  // last, since it has no TM-score to be ranked by.
  EXPECT_EQ(rows[3].at("index"), "3");
  EXPECT_EQ(rows[3].at("rank"), "4");
  EXPECT_EQ(rows[3].at("profile_rank"), "1");
  for (const char* column : {"tm_refined_query", "tm_refined_target", "rmsd_refined", "aligned_refined"})
    EXPECT_EQ(rows[3].at(column), "") << column;
  // The refined hits' own E-value and probability; none for the hit not refined, which keeps its profile E-value.
  for (size_t r = 0; r < 3; ++r) {
    EXPECT_EQ(rows[r].at("evalue_source"), "fallback") << r;  // the profile E-value's background
    EXPECT_NE(rows[r].at("profile_evalue"), "") << r;
    // After refinement evalue belongs to the refined hit and the former value moves to
    // profile_evalue, so the two must differ.
    EXPECT_NE(rows[r].at("evalue"), rows[r].at("profile_evalue")) << r;
  }
  EXPECT_GT(std::stod(rows[0].at("prob")), 0.99);
  EXPECT_LT(std::stod(rows[0].at("evalue")), 1e-3);
  for (const char* column : {"evalue", "prob"}) EXPECT_EQ(rows[3].at(column), "") << column;
  EXPECT_NE(rows[3].at("profile_evalue"), "");
  // --min-prob keeps the hit of itself alone; --max-evalue also drops the hit not refined.
  const QueryRun sure = query({"--names", names, "-n", "4", "--refine", "--min-prob", "0.9", kExamples + "/1sp1.pdb"},
                              answerRecord(3, 9.0f) + answerRecord(1, 8.0f) + answerRecord(0, 7.0f) + answerRecord(2, 6.0f));
  ASSERT_EQ(sure.result.status, 0) << sure.result.err;
  const std::vector<Row> sureRows = parseTsv(sure.result.out, &header);
  ASSERT_EQ(sureRows.size(), 1u) << sure.result.out;
  EXPECT_EQ(sureRows[0].at("index"), "0");
  // The limit of 1e9 is high enough to keep the three refined hits. The fourth goes because its
  // evalue field is empty; its profile E-value does not count for the filter. Hence 3 rows out of
  // 4.
  const QueryRun limited = query({"--names", names, "-n", "4", "--refine", "--max-evalue", "1e9", kExamples + "/1sp1.pdb"},
                                 answerRecord(3, 9.0f) + answerRecord(1, 8.0f) + answerRecord(0, 7.0f) + answerRecord(2, 6.0f));
  ASSERT_EQ(limited.result.status, 0) << limited.result.err;
  EXPECT_EQ(parseTsv(limited.result.out, &header).size(), 3u);
  // The warning uses the daemon's rank: the missing file is hit 1 here, although its row ends up
  // with rank 4.
  EXPECT_NE(run.result.err.find("hit 1 of " + kExamples + "/1sp1.pdb: " + dir / "absent.pdb"), std::string::npos)
      << run.result.err;
}

TEST(QueryTable, EachQueryOfALargerDatabaseHasItsOwnBackground) {
  // 600 entries (no files: no alignment asked) scoring as unrelated chains do.
  TempDir dir;
  const size_t n = 600;
  // The fixed seed makes the scores the same in every run with a given standard library.
  std::mt19937_64 rng(3);
  // The lower bound keeps log() away from zero; the upper bound is excluded, so -log(u) stays
  // above zero and the outer logarithm is finite.
  std::uniform_real_distribution<double> unit(1e-12, 1.0);
  std::string namesText, answer;
  std::vector<std::pair<float, uint32_t>> scored;
  std::vector<uint32_t> lengths;
  for (size_t k = 0; k < n; ++k) {
    // Lengths run from 60 to 299 and start again after 240 entries, so the fit sees scores over a
    // range of target lengths.
    lengths.push_back(static_cast<uint32_t>(60 + k % 240));
    namesText += "e" + std::to_string(k) + ".pdb\t" + std::to_string(lengths.back()) + "\tA\n";
    // Draws from a Gumbel distribution with location 9 and scale 2.5 by inverting its distribution
    // function. For u = 0.5, -log(u) is 0.693 and the score 9 + 0.92 = 9.92.
    scored.push_back({static_cast<float>(9.0 - 2.5 * std::log(-std::log(unit(rng)))), static_cast<uint32_t>(k)});
  }
  writeFile(dir / "db.names", namesText);
  // The daemon's answer lists the best hit first. Sorting also makes scored[r] the hit of table
  // row r, which the E-value check relies on.
  std::sort(scored.begin(), scored.end(), [](auto& a, auto& b) { return a.first > b.first; });
  for (const auto& [score, index] : scored) answer += answerRecord(index, score);
  const QueryRun run = query({"--names", dir / "db.names", "-n", "8", "--format", "tsv", kExamples + "/1sp1.pdb"}, answer);
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  uint32_t asked = 0;
  std::memcpy(&asked, run.requests.at(0).data(), 4);
  // All 600 scores are requested for the fit although only 8 rows are shown.
  EXPECT_EQ(asked, n);
  std::vector<std::string> header;
  const std::vector<Row> rows = parseTsv(run.result.out, &header);
  ASSERT_EQ(rows.size(), 8u);
  // The E-values of the background fitted in process to the same scores.
  std::vector<float> scores(n);
  // Puts the sorted scores back in database order, so that scores[i] and lengths[i] describe the
  // same entry, as the fit needs.
  for (const auto& [score, index] : scored) scores[index] = score;
  const ScoreBackground b = fitScoreBackground(scores, lengths, 29, BackgroundOptions());
  // Makes sure the in-process fit used the query's own scores and not a fallback; otherwise equal
  // E-values would not show that the program made such a fit.
  ASSERT_EQ(b.source, BackgroundSource::query);
  for (size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(rows[r].at("evalue_source"), "query");
    const uint32_t index = static_cast<uint32_t>(std::stoul(rows[r].at("index")));
    EXPECT_EQ(rows[r].at("evalue"), numberText(profileEvalue(b, scored[r].first, lengths[index])));
  }
  // The best of 600 unrelated entries: an E-value near 1, not far below.
  EXPECT_GT(std::stod(rows[0].at("evalue")), 0.05);
  const QueryRun limited = query({"--names", dir / "db.names", "-n", "8", "--max-evalue", "2", kExamples + "/1sp1.pdb"}, answer);
  ASSERT_EQ(limited.result.status, 0) << limited.result.err;
  const std::vector<Row> kept = parseTsv(limited.result.out, &header);
  EXPECT_LT(kept.size(), 8u);
  for (const Row& row : kept) EXPECT_LE(std::stod(row.at("evalue")), 2.0);
}

// --refine refines the top K profile hits and shows the best -n of them:
// the query's own entry, ranked fourth by the daemon, comes first.
TEST(QueryTable, RefineTakesTheTopKAndShowsTheBestN) {
  TempDir dir;
  const std::string names = namesOf(dir);
  // Entry 0 is fourth and the missing file, entry 3, is fifth. With -n 2 neither would be shown on
  // its profile rank, so the refinement must reach beyond the rows that are displayed.
  const std::string answer = answerRecord(2, 9.0f) + answerRecord(4, 8.5f) + answerRecord(1, 8.0f) +
                             answerRecord(0, 7.0f) + answerRecord(3, 6.0f);
  const std::vector<std::string> base = {"--names", names, "-n", "2", "--refine", kExamples + "/1sp1.pdb"};
  for (const std::string format : {"tsv", "m8"}) {
    std::vector<std::string> args = base;
    // These options follow the query path in the argument list, so the run also depends on options
    // being accepted after it.
    args.insert(args.end(), {"--refine-top", "5", "--format", format});
    const QueryRun run = query(args, answer);
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    ASSERT_EQ(run.requests.size(), 1u);
    uint32_t asked = 0;
    std::memcpy(&asked, run.requests[0].data(), 4);
    EXPECT_EQ(asked, 5u);  // K, not -n
    std::vector<std::string> lines;
    std::istringstream in(run.result.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (format == "tsv") {
      std::vector<std::string> header;
      const std::vector<Row> rows = parseTsv(run.result.out, &header);
      ASSERT_EQ(rows.size(), 2u);
      EXPECT_EQ(rows[0].at("index"), "0");
      EXPECT_EQ(rows[0].at("profile_rank"), "4");
      EXPECT_EQ(rows[1].at("rank"), "2");
      // The missing file (profile rank 5) is refined too: one warning.
      EXPECT_NE(run.result.err.find("hit 5 of"), std::string::npos) << run.result.err;
    } else {
      // m8: no header; the refined alignment of the query with itself.
      ASSERT_EQ(lines.size(), 2u);
      const std::vector<std::string> f = splitTabs(lines[0]);
      ASSERT_EQ(f.size(), 12u) << lines[0];
      EXPECT_EQ(f[0], kExamples + "/1sp1.pdb");
      // The identity is a fraction here, 1 for identical chains, unlike the percentage in
      // identity_pct.
      EXPECT_EQ(f[2], "1");   // fident
      EXPECT_EQ(f[3], "29");  // alnlen
      EXPECT_EQ(f[4], "0");   // mismatch
      // Start and end in the query, then in the target: the chain is aligned with itself from
      // residue 1 to 29.
      EXPECT_EQ(f[6] + "-" + f[7] + "/" + f[8] + "-" + f[9], "1-29/1-29");
      EXPECT_LT(std::stod(f[10]), 1e-3);  // evalue: the refined hit's
      EXPECT_EQ(f[11], "7");  // bits: the profile score
    }
  }
  // Without --refine-top the daemon is asked for the default 200.
  const QueryRun defaultTop = query(base, answer);
  ASSERT_EQ(defaultTop.requests.size(), 1u);
  uint32_t asked = 0;
  std::memcpy(&asked, defaultTop.requests[0].data(), 4);
  // The default is asked for in full even though the names file has only five entries.
  EXPECT_EQ(asked, 200u);
}

TEST(QueryTable, WrongCommandLinesPrintTheUsage) {
  const std::string pdb = kExamples + "/1sp1.pdb";
  // Each line holds a wrong value or a missing partner: a table format, --align or --max-evalue
  // without --names, --superpose without --align, --min-prob or --refine-top without --refine,
  // --list without its file, and values out of range such as a probability of 1.5 or 0 threads.
  const std::vector<std::vector<std::string>> cases = {
      {"--format", "xml", "--names", "x", pdb},
      {"--format", "tsv", pdb},
      {"--align", pdb},
      {"--names", "x", "--superpose", "d", pdb},
      {"--names", "x", "--align", "--method", "-sw3", pdb},
      {"--names", "x", "--align", "--superpose-format", "mol2", pdb},
      {"--names", "x", "--list"},
      {"--names", "x", "--max-evalue", "-1", pdb},
      {"--names", "x", "--max-evalue", "x", pdb},
      {"--names", "x", "--refine", "--min-prob", "1.5", pdb},
      {"--names", "x", "--min-prob", "0.5", pdb},
      {"--max-evalue", "1", pdb},
      {"--names", "x", "--refine-top", "5", pdb},
      {"--names", "x", "--refine", "--refine-top", "0", pdb},
      {"--names", "x", "--columns", "query,bogus", pdb},
      {"--names", "x", "--format", "m9", pdb},
      {"--names", "x", "--align", "-j", "0", pdb},
  };
  for (const auto& args : cases) {
    std::string label;
    for (const auto& a : args) label += a + " ";
    SCOPED_TRACE(label);
    // No daemon is started and no port given: the command line must be refused before any
    // connection is needed.
    std::vector<std::string> argv = {kQuery};
    argv.insert(argv.end(), args.begin(), args.end());
    const RunResult run = runProgram(argv);
    // Status 1 is for a wrong command line, with the usage on the error stream and nothing on
    // standard output, so a reader of the table never takes the usage for rows.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Usage: qelQuery"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
