// qelQuery against the real qelSrv on the OpenCL device, with a database that
// qelMkDB built from the bundled examples.
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "running_daemon.h"
#include "tool_test_support.h"

namespace {

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  return fields;
}

TEST(QueryDaemon, EveryDatabaseMemberRanksItselfFirst) {
  TempDir dir;
  const std::vector<std::string> examples = examplePaths();
  const RunResult built = runProgram({QEL_MKDB_PROGRAM, "-q", "--srvdb", dir / "qel-sw.db", QEL_EXAMPLES_DIR});
  ASSERT_EQ(built.status, 0) << built.err;
  fs::copy_file(std::string(QEL_SOURCE_DIR) + "/engine/QEL.cl", dir / "QEL.cl");

  RunningDaemon daemon;
  DaemonGuard guard{daemon};
  ASSERT_TRUE(startDaemon(daemon, QEL_SRV_PROGRAM, dir.path.string())) << daemon.error;

  for (size_t i = 0; i < examples.size(); ++i) {
    SCOPED_TRACE(examples[i]);
    const RunResult run = runProgram(
        {QEL_QUERY_PROGRAM, "-p", std::to_string(daemon.port), "--names", dir / "qel-sw.db.names", "-n", "6", examples[i]});
    ASSERT_EQ(run.status, 0) << run.err << "qel.log:\n" << readFile(dir / "qel.log");
    std::istringstream lines(run.out);
    std::string first;
    std::getline(lines, first);
    const std::vector<std::string> fields = splitTabs(first);
    ASSERT_EQ(fields.size(), 4u) << run.out;
    EXPECT_EQ(fields[0], "1");
    EXPECT_EQ(fields[1], std::to_string(i)) << run.out;
    EXPECT_EQ(fields[2], examples[i]);
    size_t hits = 1;
    for (std::string line; std::getline(lines, line);) ++hits;
    EXPECT_EQ(hits, examples.size()) << run.out;
  }
  // kernelParam reaches the kernel: mode 1 divides by the geometric mean of
  // the lengths less one, so a member matches itself with score 1.
  const RunResult scaled =
      runProgram({QEL_QUERY_PROGRAM, "--port", std::to_string(daemon.port), "-n", "1", "-k", "1", examples[0]});
  EXPECT_EQ(scaled.status, 0) << scaled.err;
  EXPECT_EQ(scaled.out, "1\t0\t1\n");

  stopDaemon(daemon);
  EXPECT_NE(readFile(dir / "qel.log").find("terminate signal catched"), std::string::npos);
}

// The names are checked against what the daemon serves, not the file beside
// them: another database's names are refused (both outputs), and names whose
// file beside was rebuilt label the daemon's hits as long as it serves theirs.
TEST(QueryDaemon, NamesAreCheckedAgainstTheDatabaseTheDaemonServes) {
  TempDir dir;
  const std::vector<std::string> examples = examplePaths();
  ASSERT_EQ(runProgram({QEL_MKDB_PROGRAM, "-q", "--srvdb", dir / "qel-sw.db", QEL_EXAMPLES_DIR}).status, 0);
  fs::create_directories(dir / "other");
  ASSERT_EQ(runProgram({QEL_MKDB_PROGRAM, "-q", "--srvdb", dir / "other/qel-sw.db", examples[0], examples[1]}).status, 0);
  fs::create_directories(dir / "moved");
  fs::copy_file(dir / "qel-sw.db.names", dir / "moved/qel-sw.db.names");
  fs::copy_file(dir / "other/qel-sw.db", dir / "moved/qel-sw.db");
  fs::copy_file(std::string(QEL_SOURCE_DIR) + "/engine/QEL.cl", dir / "QEL.cl");
  RunningDaemon daemon;
  DaemonGuard guard{daemon};
  ASSERT_TRUE(startDaemon(daemon, QEL_SRV_PROGRAM, dir.path.string())) << daemon.error;
  const struct {
    const char* label;
    std::vector<std::string> args;
    int status;
    std::string message;  // "" for a quiet run
  } cases[] = {
      {"its own names", {"--names", dir / "qel-sw.db.names"}, 0, ""},
      {"names beside a rebuilt file", {"--names", dir / "moved/qel-sw.db.names"}, 0, ""},
      {"another database's names", {"--names", dir / "other/qel-sw.db.names"}, 2,
       "belongs to another database (it records size "},
      {"another database's names, table", {"--names", dir / "other/qel-sw.db.names", "--format", "tsv"}, 2,
       "; the daemon at 127.0.0.1 port " + std::to_string(daemon.port) + " serves size "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> argv = {QEL_QUERY_PROGRAM, "-p", std::to_string(daemon.port), "-n", "2"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.push_back(examples[3]);
    const RunResult run = runProgram(argv);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.message.empty()) {
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(splitTabs(run.out.substr(0, run.out.find('\n'))).at(2), examples[3]);
    } else {
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
      EXPECT_EQ(run.out, "");
    }
  }
}

}  // namespace
