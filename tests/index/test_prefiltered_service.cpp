// The prefilter end to end: qelMkDB --index, qelSrv --index on ports of its
// own, qelQuery --prefilter and --batch, alone and across shards; what is
// refused and why.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "daemon_process.h"
#include "tool_test_support.h"

namespace {

const std::string kMkdb = QEL_MKDB_PROGRAM;
const std::string kQuery = QEL_QUERY_PROGRAM;

// The bundled examples and chains of assorted lengths, each a file in dir.
std::vector<std::string> structures(const TempDir& dir, int extra) {
  // The examples come first and the generated chains after them, so the fixed query numbers in the
  // tests reach both kinds.
  std::vector<std::string> inputs = examplePaths();
  for (int k = 0; k < extra; ++k) {
    const std::string path = dir / ("helix" + std::to_string(k) + ".pdb");
    // Lengths grow by 7 from 12, so k = 0 gives 12 and k = 19 gives 145, and each chain has its
    // own seed. No two generated chains have the same length.
    writeFile(path, chainPdb(12 + 7 * k, 300 + k));
    inputs.push_back(path);
  }
  return inputs;
}

RunResult build(const std::vector<std::string>& head, const std::vector<std::string>& inputs) {
  // Inputs go after all options, so head may end with an option and its value, such as --srvdb and
  // a path.
  std::vector<std::string> argv = head;
  argv.insert(argv.end(), inputs.begin(), inputs.end());
  return runProgram(argv);
}

// A directory holding the database (and its index) under the daemon's names.
fs::path serveDir(const TempDir& dir, const std::string& name, const std::string& db, bool index) {
  // The daemon finds its files by fixed names, so the copies are renamed to qel-sw.db and
  // qel-sw.db.idx. The names file is not copied, since the queries are given its original path
  // through --names.
  const fs::path d = dir.path / name;
  fs::create_directory(d);
  fs::copy_file(db, d / "qel-sw.db");
  // Leaving the index out sets up the cases where the daemon has none, even though the source
  // database was built with one.
  if (index) fs::copy_file(db + ".idx", d / "qel-sw.db.idx");
  return d;
}

TEST(PrefilteredService, EveryHitCarriesItsExhaustiveScoreAndBatchesEqualSingleSearches) {
  TempDir dir;
  const std::vector<std::string> inputs = structures(dir, 20);
  ASSERT_EQ(build({kMkdb, "-q", "--index", "--srvdb", dir / "db"}, inputs).status, 0);
  // The daemon reports the port it got, and every query below has to be told that number.
  PortDaemon daemon(serveDir(dir, "srv", dir / "db", true), {"--index", "--address", "127.0.0.1"});
  ASSERT_EQ(daemon.start.status, 0) << daemon.start.err;
  const std::string port = std::to_string(daemon.port);
  const std::string names = dir / "db.names";
  for (const char* k : {"0", "1"})
    for (size_t q : {size_t(0), size_t(4), size_t(12), size_t(25)}) {
      SCOPED_TRACE(inputs[q] + " -k " + k);
      // The database is smaller than the candidate floor: every entry is a
      // candidate, so the lists agree line for line (scores are distinct).
      const RunResult exhaustive = runProgram({kQuery, "-p", port, "-k", k, "-n", "26", "--names", names, inputs[q]});
      const RunResult prefiltered =
          runProgram({kQuery, "-p", port, "-k", k, "-n", "26", "--names", names, "--prefilter", inputs[q]});
      ASSERT_EQ(exhaustive.status, 0) << exhaustive.err;
      ASSERT_EQ(prefiltered.status, 0) << prefiltered.err;
      // The whole text is compared, so ranks, scores and names must agree and not merely the set
      // of hits.
      EXPECT_EQ(prefiltered.out, exhaustive.out);
      // --batch without --prefilter sends the same query through the batch path, which must print
      // what the single search prints.
      const RunResult batched = runProgram({kQuery, "-p", port, "-k", k, "-n", "26", "--names", names, "--batch", inputs[q]});
      EXPECT_EQ(batched.out, exhaustive.out);
    }
  // Several queries in one request: the table of each equals its own search.
  std::vector<std::string> together = {kQuery, "-p", port, "-n", "3", "--names", names, "--format", "tsv", "--prefilter"};
  std::string expected;
  for (size_t q : {size_t(1), size_t(7), size_t(20)}) {
    together.push_back(inputs[q]);
    const RunResult one = runProgram({kQuery, "-p", port, "-n", "3", "--names", names, "--format", "tsv", inputs[q]});
    ASSERT_EQ(one.status, 0) << one.err;
    // Each tsv output starts with a header line, while the batch prints one header for all its
    // tables. The first output is kept whole and the later ones lose everything up to their first
    // newline.
    expected += expected.empty() ? one.out : one.out.substr(one.out.find('\n') + 1);
  }
  const RunResult batch = runProgram(together);
  ASSERT_EQ(batch.status, 0) << batch.err;
  EXPECT_EQ(batch.out, expected);
  // Equal output cannot tell a prefiltered search from an exhaustive one, so the log is checked
  // for the index being loaded and for the three queries arriving as one prefiltered batch.
  const std::string log = readFile((daemon.dir / "qel.log").string());
  EXPECT_NE(log.find("Index file loaded"), std::string::npos) << log;
  EXPECT_NE(log.find("Search batch: 3 queries, prefiltered"), std::string::npos) << log;
  // The plain gapped scan would take longer than the exhaustive search.
  const char* simd = std::getenv("QEL_SIMD");
  // The log line about candidates is demanded only when QEL_SIMD is set to plain. With another
  // value, or none, the test leaves it open which way the search went.
  if (simd != nullptr && std::string(simd) == "plain") {
    EXPECT_NE(log.find("candidates from the word index"), std::string::npos) << log;
  }
}

TEST(PrefilteredService, RefusesWhatItCannotServe) {
  TempDir dir;
  const std::vector<std::string> inputs = structures(dir, 4);
  ASSERT_EQ(build({kMkdb, "-q", "--index", "--srvdb", dir / "a"}, inputs).status, 0);
  // Database b holds just the first two inputs of a, so its contents differ from a's and its index
  // describes another file.
  ASSERT_EQ(build({kMkdb, "-q", "--index", "--srvdb", dir / "b"}, {inputs[0], inputs[1]}).status, 0);

  // No index served: a prefiltered search is refused, an exhaustive batch answered.
  PortDaemon plain(serveDir(dir, "plain", dir / "a", false), {"--address", "127.0.0.1"});
  ASSERT_EQ(plain.start.status, 0) << plain.start.err;
  const std::string port = std::to_string(plain.port);
  const RunResult refused = runProgram({kQuery, "-p", port, "--prefilter", inputs[0]});
  // The refusal must reach the user as exit status 3, with a message that says how to get an index
  // served.
  EXPECT_EQ(refused.status, 3);
  EXPECT_NE(refused.err.find("serves no prefilter index (start qelSrv with --index)"), std::string::npos) << refused.err;
  // The same daemon answers this one, so the refusal has not stopped it, and a batch alone needs
  // no index.
  EXPECT_EQ(runProgram({kQuery, "-p", port, "--batch", inputs[0]}).status, 0);

  // --index without an index, or with another database's: start-up fails.
  const fs::path missing = serveDir(dir, "missing", dir / "a", false);
  // Start-up is expected to fail here, so the daemon is started directly on a port chosen
  // beforehand and the outcome is inspected.
  StartOutcome start = startQelSrv(missing, {"--port", std::to_string(freeTcpPort()), "--index"});
  EXPECT_EQ(start.status, 1);
  EXPECT_NE(start.err.find("cannot open index qel-sw.db.idx"), std::string::npos) << start.err;
  const fs::path other = serveDir(dir, "other", dir / "a", false);
  // The index of b is put under the name that belongs to a's database. It is a well-formed index,
  // so the refusal has to come from comparing it with the database beside it.
  fs::copy_file(dir / "b.idx", other / "qel-sw.db.idx");
  start = startQelSrv(other, {"--port", std::to_string(freeTcpPort()), "--index"});
  EXPECT_EQ(start.status, 1);
  EXPECT_NE(start.err.find("was built from another database than qel-sw.db"), std::string::npos) << start.err;
  // Standard error names the database file while the log uses its own wording, so the two are
  // checked separately.
  EXPECT_NE(readFile((other / "qel.log").string()).find("Error index file belongs to another database..."),
            std::string::npos);
}

TEST(PrefilteredService, ShardsWithTheirIndexesMergeToTheWholeDatabasesRanking) {
  TempDir dir;
  const std::vector<std::string> inputs = structures(dir, 14);
  ASSERT_EQ(build({kMkdb, "-q", "--index", "--srvdb", dir / "whole"}, inputs).status, 0);
  // The same inputs in the same order, cut into three databases s.1 to s.3, each with its own
  // names file and index.
  ASSERT_EQ(build({kMkdb, "-q", "--index", "--shards", "3", "--srvdb", dir / "s"}, inputs).status, 0);
  PortDaemon whole(serveDir(dir, "w", dir / "whole", true), {"--index", "--address", "127.0.0.1"});
  ASSERT_EQ(whole.start.status, 0) << whole.start.err;
  // Held by pointer, so a growing vector moves pointers and leaves the daemons in place. They have
  // to stay alive until the last query below has run.
  std::vector<std::unique_ptr<PortDaemon>> shards;
  std::vector<std::string> argv = {kQuery, "--prefilter", "-n", "8"};
  for (int k = 1; k <= 3; ++k) {
    const std::string db = dir / ("s." + std::to_string(k));
    shards.emplace_back(new PortDaemon(serveDir(dir, "d" + std::to_string(k), db, true), {"--index", "--address", "127.0.0.1"}));
    ASSERT_EQ(shards.back()->start.status, 0) << shards.back()->start.err;
    argv.insert(argv.end(), {"--shard", "127.0.0.1:" + std::to_string(shards.back()->port) + "," + db + ".names"});
  }
  for (size_t q : {size_t(2), size_t(10), size_t(19)}) {
    SCOPED_TRACE(inputs[q]);
    // A fresh copy for each query, so that earlier inputs do not pile up in the command line.
    std::vector<std::string> merged = argv;
    merged.push_back(inputs[q]);
    const RunResult split = runProgram(merged);
    const RunResult one = runProgram(
        {kQuery, "--prefilter", "-n", "8", "-p", std::to_string(whole.port), "--names", dir / "whole.names", inputs[q]});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(split.status, 0) << split.err;
    // Three shards can offer up to 24 hits for the 8 wanted. Identical text means that the merge
    // picks, orders and scores them as one search over the whole database does.
    EXPECT_EQ(split.out, one.out);
  }
}

TEST(MkdbIndex, WrittenWithTheDatabaseOrLaterTheSameBytes) {
  TempDir dir;
  const std::vector<std::string> inputs = structures(dir, 6);
  // No -q here, because the closing message on standard error is part of what is tested.
  const RunResult made = build({kMkdb, "--index", "--srvdb", dir / "db"}, inputs);
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_NE(made.err.find("(names: " + dir / "db.names" + ", index: " + dir / "db.idx" + ")"), std::string::npos)
      << made.err;
  const std::string withDb = readFile(dir / "db.idx");
  // With the file removed, the next run has to create it. A leftover would pass the comparison
  // without any work done.
  fs::remove(dir / "db.idx");
  // --index with --srvdb and no inputs indexes the database that is already there.
  const RunResult later = runProgram({kMkdb, "--index", "--srvdb", dir / "db"});
  ASSERT_EQ(later.status, 0) << later.err;
  EXPECT_EQ(later.err, "qelMkDB: wrote " + dir / "db.idx" + "\n");
  EXPECT_EQ(readFile(dir / "db.idx"), withDb);
  // The index names its database as the names file does: size and crc32.
  const std::string db = readFile(dir / "db");
  uint64_t size = 0;
  // The size is an 8-byte value at byte 24 and the crc32 a 4-byte value at byte 32. memcpy reads
  // them without any demand on alignment.
  std::memcpy(&size, withDb.data() + 24, 8);
  EXPECT_EQ(size, db.size());
  char crc[9];
  uint32_t recorded = 0;
  std::memcpy(&recorded, withDb.data() + 32, 4);
  // Eight hex digits and the terminator fill the nine bytes. The zero padding matters: 0x1a2b must
  // become 00001a2b to match the text in the names file.
  std::snprintf(crc, sizeof crc, "%08x", recorded);
  EXPECT_NE(readFile(dir / "db.names").find(std::string("crc32=") + crc), std::string::npos);

  // Shards: one index each, the same as indexing each shard later.
  ASSERT_EQ(build({kMkdb, "-q", "--index", "--shards", "2", "--srvdb", dir / "s"}, inputs).status, 0);
  for (const char* k : {"1", "2"}) {
    const std::string shard = dir / (std::string("s.") + k);
    const std::string index = readFile(shard + ".idx");
    // As above, the index is removed first so that the later run has to rebuild it from the shard
    // alone.
    fs::remove(shard + ".idx");
    ASSERT_EQ(runProgram({kMkdb, "--index", "--srvdb", shard}).status, 0);
    EXPECT_EQ(readFile(shard + ".idx"), index) << shard;
  }
  // Without a database there is nothing to index, and nothing is written.
  const RunResult none = runProgram({kMkdb, "--index", "--srvdb", dir / "absent"});
  EXPECT_EQ(none.status, 3);
  EXPECT_NE(none.err.find("cannot open database " + dir / "absent"), std::string::npos) << none.err;
  // A failed run must not leave an empty or partial index behind.
  EXPECT_FALSE(fs::exists(dir / "absent.idx"));
  const RunResult wrong = runProgram({kMkdb, "--index", "--avadb", dir / "x", "-sw2", inputs[0]});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("--index applies to --srvdb only"), std::string::npos) << wrong.err;
}

}  // namespace
