// qelQuery against stand-in daemons: the request it sends, what it prints,
// and every way it can fail.
#include <chrono>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "fake_daemon.h"
#include "chain_of_file.h"
#include "search_wire.h"
#include "tool_test_support.h"

namespace {

const std::string kQuery = QEL_QUERY_PROGRAM;
const std::string kBpti = std::string(QEL_EXAMPLES_DIR) + "/bpti.pdb";

// Appends the bytes of a value as they lie in memory, in the byte order of the machine. The
// argument's type sets the field width, so callers cast to the exact type the request needs.
template <typename T>
void append(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

TEST(QueryClient, SendsTheChainAndPrintsTheRankedHits) {
  TempDir dir;
  // Line n of the names file, counted from 0, labels database index n. The second name contains an
  // escaped tab, which the client must print as it stands.
  writeFile(dir / "db.names", "a.pdb\t10\nb\\tx.pdb\t20\nc.pdb\t30\n");
  const StructureChain chain = chainOfFile(kBpti);
  std::string expectedRequest;
  // The request starts with three 4-byte fields: hits wanted, residues in the chain and the kernel
  // parameter. The coordinates follow as x, y, z for each residue.
  append(expectedRequest, uint32_t{4});
  append(expectedRequest, static_cast<uint32_t>(chain.points.size()));
  append(expectedRequest, int32_t{-7});
  for (const _point& p : chain.points) {
    append(expectedRequest, p.x);
    append(expectedRequest, p.y);
    append(expectedRequest, p.z);
  }
  // Four hits are asked for but the fourth record carries the largest 32-bit index, which marks an
  // unused place. It is dropped without a message, so three lines are expected. The records come
  // in rank order, not index order.
  const std::string answer =
      answerRecord(2, 0.75f) + answerRecord(1, 0.5f) + answerRecord(0, 1.25e-5f) + answerRecord(4294967295u, 0.0f);

  struct Case {
    bool names;
    const char* expected;
  };
  // Without a names file the name column is missing altogether, not left empty.
  for (const Case& c : {Case{true, "1\t2\tc.pdb\t0.75\n2\t1\tb\\tx.pdb\t0.5\n3\t0\ta.pdb\t1.25e-05\n"},
                        Case{false, "1\t2\t0.75\n2\t1\t0.5\n3\t0\t1.25e-05\n"}}) {
    SCOPED_TRACE(c.names);
    FakeDaemon daemon;
    daemon.answer = answer;
    // The port is known only after the start, so the command line is built afterwards.
    startFakeDaemon(daemon);
    std::vector<std::string> argv = {kQuery, "-p", std::to_string(daemon.port), "-n", "4", "-k", "-7", kBpti};
    // Inserted right behind the program name, before the other options.
    if (c.names) argv.insert(argv.begin() + 1, {"--names", dir / "db.names"});
    const RunResult run = runProgram(argv);
    stopFakeDaemon(daemon);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.expected);
    // 12 header bytes and 12 for each of the 58 residues of bpti make 708.
    EXPECT_EQ(daemon.request.size(), 12 + 12 * 58u);
    // Compared with EXPECT_TRUE, so that a mismatch does not print the binary request. The request
    // is read after the daemon has been stopped.
    EXPECT_TRUE(daemon.request == expectedRequest);
  }
}

// The reader's messages name the query's file, each residue name once.
TEST(QueryClient, ReaderMessagesNameTheFileOnce) {
  TempDir dir;
  std::string text;
  // One ALA and then five ZAE, so the unknown name comes up five times.
  for (int i = 0; i < 6; ++i) text += caLine(i + 1, i == 0 ? "ALA" : "ZAE", i + 1, 3.8f * i, 0, 0) + "\n";
  writeFile(dir / "odd.pdb", text);
  FakeDaemon daemon;
  daemon.answer = answerRecord(0, 1.0f);
  startFakeDaemon(daemon);
  const RunResult run = runProgram({kQuery, "-p", std::to_string(daemon.port), "-n", "1", dir / "odd.pdb"});
  stopFakeDaemon(daemon);
  EXPECT_EQ(run.status, 0) << run.err;
  // The whole of standard error is compared, so a second line for the same name or any other
  // message would fail.
  EXPECT_EQ(run.err, "qelQuery: " + dir / "odd.pdb" + ": error : ZAE (5 residues)\n");
}

// Each way the daemon can fail must end in status 3 with its own message, no output and no long
// wait.
TEST(QueryClient, DaemonFailuresAreReported) {
  struct Case {
    const char* label;
    bool listening;
    bool silent;
    std::string answer;
    const char* message;
  };
  // Two hits of 8 bytes each are asked for, hence the 16. One full record and 4 more bytes make
  // 12. A daemon that closes without data is told apart from one that stays connected but silent,
  // which runs into the 1 s limit.
  const std::vector<Case> cases = {
      {"nothing listening", false, false, "", "cannot connect"},
      {"short response", true, false, answerRecord(3, 1.0f) + "abcd", "short response: 12 of 16 bytes"},
      {"no response", true, false, "", "short response: 0 of 16 bytes"},
      {"silent daemon", true, true, "", "no answer within 1 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FakeDaemon daemon;
    daemon.answer = c.answer;
    daemon.silent = c.silent;
    // Stays in use for the case without a daemon, where connecting must be refused.
    uint16_t port = unusedPort();
    if (c.listening) {
      startFakeDaemon(daemon);
      port = daemon.port;
    }
    const auto start = std::chrono::steady_clock::now();
    const RunResult run = runProgram({kQuery, "-p", std::to_string(port), "-n", "2", "-t", "1", kBpti});
    const auto took = std::chrono::steady_clock::now() - start;
    stopFakeDaemon(daemon);
    EXPECT_EQ(run.status, 3);
    // Even the complete record of the short response must not be printed: a partial answer is no
    // result.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // Well above the 1 s limit to allow for a slow machine, but low enough to catch a client that
    // goes on waiting.
    EXPECT_LT(took, std::chrono::seconds(5));
  }
}

TEST(QueryClient, UnusableInputFilesStopBeforeConnecting) {
  TempDir dir;
  writeFile(dir / "empty.pdb", "");
  // One residue over the limit, and beside it a chain of exactly the limit, to test both sides of
  // the boundary.
  writeFile(dir / "huge.pdb", chainPdb(static_cast<int>(qel::kMaxQueryLength) + 1));
  writeFile(dir / "longest.pdb", chainPdb(static_cast<int>(qel::kMaxQueryLength)));
  writeFile(dir / "short.names", "a.pdb\t3\n");
  writeFile(dir / "bad.names", "no tab here\n");
  struct Case {
    const char* label;
    std::vector<std::string> args;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"missing PDB", {dir / "absent.pdb"}, "No such file"},
      {"no C-alpha", {dir / "empty.pdb"}, "no C-alpha atoms"},
      {"too long", {dir / "huge.pdb"}, "5001 residues; the daemon takes at most 5000"},
      {"directory", {dir.path.string()}, "is a directory"},
      {"missing names file", {"--names", dir / "absent.names", kBpti}, "cannot open the names file"},
      {"malformed names file", {"--names", dir / "bad.names", kBpti}, "line 1 is not NAME<TAB>RESIDUES"},
  };
  // Nothing listens on this port. A client that connected before checking its files would report
  // that it cannot connect, and the loop checks that this text is absent.
  const std::string port = std::to_string(unusedPort());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> argv = {kQuery, "-p", port};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const RunResult run = runProgram(argv);
    // Status 2 stands for unusable files, as against 3 for a daemon that cannot be reached.
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("cannot connect"), std::string::npos) << run.err;
  }
  // The longest accepted chain gets as far as the connection.
  const RunResult longest = runProgram({kQuery, "-p", port, dir / "longest.pdb"});
  // The chain of 5000 residues passes the length check, so the failure is now that of the
  // connection.
  EXPECT_EQ(longest.status, 3);
  EXPECT_NE(longest.err.find("cannot connect"), std::string::npos) << longest.err;
}

TEST(QueryClient, HitsBeyondTheNamesFileAreFlagged) {
  TempDir dir;
  writeFile(dir / "short.names", "a.pdb\t3\n");
  FakeDaemon daemon;
  // Index 0 has a line in the names file and index 5 has none.
  daemon.answer = answerRecord(0, 2.0f) + answerRecord(5, 1.0f);
  startFakeDaemon(daemon);
  const RunResult run =
      runProgram({kQuery, "-p", std::to_string(daemon.port), "-n", "2", "--names", dir / "short.names", kBpti});
  stopFakeDaemon(daemon);
  // The hits are still printed, with "?" for the missing name, but the status and the message warn
  // that names file and database may not belong together.
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "1\t0\ta.pdb\t2\n2\t5\t?\t1\n");
  EXPECT_NE(run.err.find("not its names file?"), std::string::npos) << run.err;
}

TEST(QueryClient, NamesOfAnotherDatabaseAreRefused) {
  TempDir dir;
  writeFile(dir / "db", "the database");
  writeFile(dir / "other", "another database");
  const std::string entries = "a.pdb\t3\nb.pdb\t4\n";
  // With no entries given, the first line withIdentity returns is the identity line itself. It
  // ties db.names to the content of db.
  writeFile(dir / "db.names", entries + withIdentity({}, dir / "db")[0] + "\n");
  writeFile(dir / "old.names", entries);
  struct Case {
    const char* label;
    std::vector<std::string> args;
    int status;
    const char* out;
    const char* message;  // on standard error; "" for none at all
  };
  // Without --db, db.names is checked against db in the same directory; with --db, against the
  // file named there. The first two cases succeed with a warning, the last two are refused. Record
  // 1 with score 2 is printed as b.pdb, the second line of the names file.
  const std::vector<Case> cases = {
      // A daemon of before does not tell its identity: the file beside is the check, with a warning.
      {"identity of the file beside", {"--names", dir / "db.names"}, 0, "1\t1\tb.pdb\t2\n",
       "does not tell which database it serves (too old for the identity request)"},
      {"names file without identity", {"--names", dir / "old.names"}, 0, "1\t1\tb.pdb\t2\n",
       "records no database identity"},
      {"another database named", {"--names", dir / "db.names", "--db", dir / "other"}, 2, "",
       "belongs to another database"},
      {"database file missing", {"--names", dir / "db.names", "--db", dir / "absent"}, 2, "", "No such file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A refusal comes before connecting: nothing listens then.
    FakeDaemon daemon;
    daemon.answer = answerRecord(1, 2.0f);
    // For the refused cases the port stays without a listener. A client that connected first would
    // end with status 3 instead of 2.
    uint16_t port = unusedPort();
    if (c.status == 0) {
      startFakeDaemon(daemon);
      port = daemon.port;
    }
    std::vector<std::string> argv = {kQuery, "-p", std::to_string(port), "-n", "1", "-t", "5"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.push_back(kBpti);
    const RunResult run = runProgram(argv);
    stopFakeDaemon(daemon);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, c.out);
    if (*c.message == '\0') {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
  }
}

TEST(QueryClient, WrongCommandLinesPrintTheUsage) {
  // The values sit just outside the limits where there are any: 0 and 100001 hits, ports 0 and
  // 65536. The kernel parameter travels as a 32-bit integer, so 1.5 and 99999999999 are both
  // refused. The rest give no input or two, an unknown option, or -H with no value or an empty
  // one.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-n", "0", kBpti},
      {"-n", "100001", kBpti},
      {"-n", "ten", kBpti},
      {"-n", "-3", kBpti},
      {"-p", "0", kBpti},
      {"-p", "65536", kBpti},
      {"-k", "1.5", kBpti},
      {"-k", "99999999999", kBpti},
      {"-t", "0", kBpti},
      {"--bogus", kBpti},
      {kBpti, kBpti},
      {kBpti, "-H"},
      {"-H", "", kBpti},
  };
  for (const auto& args : cases) {
    std::string label;
    for (const auto& a : args) label += a + " ";
    SCOPED_TRACE(label);
    std::vector<std::string> argv = {kQuery};
    argv.insert(argv.end(), args.begin(), args.end());
    const RunResult run = runProgram(argv);
    EXPECT_EQ(run.status, 1);
    // The usage after a mistake goes to standard error, and standard output stays empty for
    // programs that read the hits.
    EXPECT_NE(run.err.find("Usage: qelQuery"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
