// qelAvAMPI under a real mpirun: qelAvA's bytes with 1, 2 and 3 ranks, the
// same table as the selection from the full matrix, and a job that ends
// with an error when a rank fails.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "mpi_test_support.h"

namespace {

// mpirun with ranks processes of each program line (several lines: one
// program per rank group, as "A : B").
std::vector<std::string> mpirun(const std::vector<std::vector<std::string>>& groups) {
  // The tests start up to three ranks whatever the number of cores, which needs --oversubscribe.
  // --bind-to none keeps a rank's threads from being pinned to one core, and the btl list confines
  // traffic to the process itself and shared memory.
  std::vector<std::string> args = {QEL_MPIEXEC, "--oversubscribe", "--bind-to", "none", "--mca", "btl", "self,vader"};
  // Open MPI refuses to run as root without this flag, which matters in containers.
  if (geteuid() == 0) args.push_back("--allow-run-as-root");
  for (size_t g = 0; g < groups.size(); ++g) {
    // A colon separates program groups, and ranks are numbered through the groups in order. The
    // first group therefore holds rank 0, which the failure tests rely on.
    if (g > 0) args.push_back(":");
    args.insert(args.end(), groups[g].begin(), groups[g].end());
  }
  return args;
}

std::vector<std::string> ranksOf(int ranks, std::vector<std::string> program) {
  // Two ranks of {db, -sw} become: -n 2, the program, db, -sw. The count must come before the
  // program, or it would be taken for one of its arguments.
  program.insert(program.begin(), {"-n", std::to_string(ranks), QEL_MPI_PROGRAM});
  return program;
}

void expectSameAsQelAvA(const std::string& db) {
  for (const char* method : {"-nw", "-sw"}) {
    const RunResult want = runProgram({QEL_AVA_PROGRAM, db, method});
    ASSERT_EQ(want.status, 0);
    for (int ranks : {1, 2, 3}) {
      const RunResult got = runProgram(mpirun({ranksOf(ranks, {db, method, "--threads", "2"})}));
      EXPECT_EQ(got.status, 0) << got.err;
      // EXPECT_TRUE on the comparison keeps a mismatch from printing both outputs in full. The
      // sizes are enough to tell a truncated result from a differing one.
      EXPECT_TRUE(got.out == want.out) << db << " " << method << " with " << ranks << " ranks: " << got.out.size()
                                       << " bytes, qelAvA " << want.out.size();
    }
  }
}

// The process of the given rank among the children of pid, or -1.
int rankProcess(int pid, int rank) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Process directories in /proc have purely numeric names, so the rest is skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The stat line reads pid (name) state parent. The name may itself contain spaces or
    // parentheses, so the fields are counted from the last closing one. A process that ended in
    // the meantime gives no text and is skipped.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    int parent = 0;
    rest >> state >> parent;
    // The ranks are looked for among mpirun's direct children.
    if (parent != pid) continue;
    std::ifstream environ(entry.path() / "environ");
    std::string env((std::istreambuf_iterator<char>(environ)), {});
    // Variables in environ are separated by zero bytes. Including that byte in the search keeps
    // rank 1 from matching rank 10.
    if (env.find(std::string("OMPI_COMM_WORLD_RANK=") + std::to_string(rank) + '\0') != std::string::npos)
      return std::stoi(name);
  }
  // A rank may simply not have started yet, so the callers ask again.
  return -1;
}

}  // namespace

TEST(AvaMpiProgram, BundledDatabasesAsQelAvA) {
  TempDir dir;
  buildExampleDb(dir / "d1.db", "-nw1");
  buildExampleDb(dir / "d2.db", "-sw2");
  expectSameAsQelAvA(dir / "d1.db");
  expectSameAsQelAvA(dir / "d2.db");
}

TEST(AvaMpiProgram, GeneratedDatabaseAsQelAvA) {
  TempDir dir;
  // At 300 entries the generator also produces repeated profiles, so equal scores occur across
  // ranks.
  buildGeneratedDb(dir / "gen.db", 300, 2, 9);
  expectSameAsQelAvA(dir / "gen.db");
}

TEST(AvaMpiProgram, NoneAndOneEntry) {
  TempDir dir;
  buildGeneratedDb(dir / "none.db", 0, 1, 1);
  buildGeneratedDb(dir / "one.db", 1, 1, 1);
  // More ranks than entries: some have nothing to score, yet the job must still end normally.
  const RunResult none = runProgram(mpirun({ranksOf(2, {dir / "none.db", "-sw"})}));
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "");
  const RunResult one = runProgram(mpirun({ranksOf(3, {dir / "one.db", "-nw"})}));
  EXPECT_EQ(one.status, 0);
  // A lone entry has no partners, so its row is an empty line, whereas no entries give no output
  // at all.
  EXPECT_EQ(one.out, "\n");
}

TEST(AvaMpiProgram, TablesEqualSelectionFromFullMatrix) {
  TempDir dir;
  // 400 entries: each has a background of its own, gathered from every rank.
  buildGeneratedDb(dir / "gen.db", 400, 1, 33);
  // rule and options state the same selection twice, once for expectedTable() and once for the
  // command line, so a change to one needs the same change to the other. maxEvalue is the E-value
  // limit, with NAN for none.
  struct Case {
    const char* method;
    SelectionRule rule;
    std::vector<std::string> options;
    double maxEvalue;
  };
  const Case cases[] = {
      {"-sw", {3, false, 0.0f}, {"--top", "3"}, NAN},
      {"-nw", {0, true, 0.6f}, {"--min", "0.6"}, NAN},
      {"-sw", {2, true, 6.0f}, {"--top", "2", "--min", "6"}, NAN},
      // The convention's spellings: the normalised score, qelMkDB's method.
      {"-sw1", {3, false, 0.0f, false, 0.0f, true}, {"--top", "3", "--rank-by", "norm", "-j", "1"}, NAN},
      {"-sw", {0, false, 0.0f, true, 0.3f}, {"--min-norm", "0.3"}, NAN},
      {"-sw", {4, true, 2.0f, true, 0.1f, true}, {"--top", "4", "--min-raw", "2", "--min-norm", "0.1", "--rank-by", "norm"}, NAN},
      {"-sw", {4, false, 0.0f}, {"--top", "4", "--max-evalue", "5"}, 5.0},
  };
  for (const Case& c : cases) {
    // Computed once per case, since the expected table does not depend on the number of ranks.
    const std::string want = expectedTable(dir / "gen.db", c.method, c.rule, c.maxEvalue);
    // Guards against a case whose limits leave hardly any rows, where a comparison of two
    // near-empty tables would show little.
    EXPECT_GT(std::count(want.begin(), want.end(), '\n'), 20);
    for (int ranks : {2, 3}) {
      std::vector<std::string> program = {dir / "gen.db", c.method, "--threads", "1"};
      program.insert(program.end(), c.options.begin(), c.options.end());
      const RunResult got = runProgram(mpirun({ranksOf(ranks, program)}));
      EXPECT_EQ(got.status, 0) << got.err;
      EXPECT_TRUE(got.out == want) << c.method << " " << c.options[0] << " with " << ranks << " ranks\n"
                                   << got.out.substr(0, 400) << "\nwanted\n" << want.substr(0, 400);
    }
  }
}

TEST(AvaMpiProgram, BadDatabaseAsQelAvA) {
  TempDir dir;
  // The length of 5 is given because the bytes contain zeros, at which a plain literal would stop.
  writeFile(dir / "short.db", std::string("\x02\x00\x00\x00\x10", 5));
  for (const std::string& db : {dir / "short.db", dir / "missing.db"}) {
    const RunResult want = runProgram({QEL_AVA_PROGRAM, db, "-sw"});
    const RunResult got = runProgram(mpirun({ranksOf(2, {db, "-sw"})}));
    // Standard output and status must agree with qelAvA. Standard error is left out, as mpirun
    // adds its own text there.
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(got.status, want.status);
  }
}

TEST(AvaMpiProgram, OneRankWithoutTheDatabaseFailsTheJob) {
  TempDir dir;
  buildGeneratedDb(dir / "a.db", 20, 1, 4);
  // Same entry count and width as a.db but another seed, so the two files cannot be told apart by
  // those numbers alone.
  buildGeneratedDb(dir / "b.db", 20, 1, 5);
  const RunResult missing =
      runProgram(mpirun({ranksOf(1, {dir / "a.db", "-sw"}), ranksOf(1, {dir / "none.db", "-sw"})}));
  EXPECT_EQ(missing.status, 2);
  // The verdict on standard output names the failing rank, while that rank's own reason goes to
  // standard error.
  EXPECT_EQ(missing.out, "Error, rank 1 cannot read the DB file\n");
  EXPECT_NE(missing.err.find("rank 1: Error, DB file not found"), std::string::npos) << missing.err;
  // Ranks 0 and 1 read a.db and rank 2 reads b.db, so the message has to single out the last one.
  const RunResult other = runProgram(mpirun({ranksOf(2, {dir / "a.db", "-sw"}), ranksOf(1, {dir / "b.db", "-sw"})}));
  EXPECT_EQ(other.status, 2);
  EXPECT_EQ(other.out, "Error, rank 2 read a different DB file\n");
}

TEST(AvaMpiProgram, KilledRankFailsTheJob) {
  TempDir dir;
  buildGeneratedDb(dir / "big.db", 1200, 2, 8);
  // Rank 0 and another rank are each killed in turn, because losing either must fail the whole
  // job.
  for (int rank : {1, 0}) {
    // 1200 entries on one thread per rank keep the job running long enough to be killed midway.
    StartedProgram job = startProgram(mpirun({ranksOf(2, {dir / "big.db", "-sw", "--threads", "1"})}));
    // Wait until a first whole row has come through mpirun (it forwards the
    // ranks' output in pieces, so a row can arrive in parts), then kill the rank.
    const std::string out = job.io->path / "out";
    int victim = -1;
    // At most 3000 rounds of 5 ms, about 15 seconds of waiting, so a job that does not get going
    // fails the test instead of hanging it.
    for (int tries = 0; tries < 3000; ++tries) {
      if (victim < 0) victim = rankProcess(job.pid, rank);
      if (victim > 0 && readFile(out).find('\n') != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // This must stay ahead of kill(): with a pid of -1, kill() would signal every process the user
    // is allowed to signal.
    ASSERT_GT(victim, 0);
    kill(victim, SIGKILL);
    const RunResult r = waitProgram(job);
    EXPECT_NE(r.status, 0) << "rank " << rank;
    EXPECT_NE(r.err.find("signal 9"), std::string::npos) << r.err;
    const size_t lines = static_cast<size_t>(std::count(r.out.begin(), r.out.end(), '\n'));
    // A full run prints one line per entry, 1200 here. Some lines but not all show that the kill
    // came in the middle of the output.
    EXPECT_GT(lines, 0u);
    EXPECT_LT(lines, 1200u);
  }
}

TEST(AvaMpiProgram, CommandLine) {
  // There is no file named db, so the message about --top also shows that the arguments are
  // checked before the database is opened.
  const RunResult wrong = runProgram(mpirun({ranksOf(2, {"db", "-sw", "--top"})}));
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("--top needs a value"), std::string::npos);
  EXPECT_EQ(wrong.out, "");
  const RunResult version = runProgram(mpirun({ranksOf(2, {"--version"})}));
  EXPECT_EQ(version.status, 0);
  // Two ranks run, but the version must appear once.
  EXPECT_EQ(version.out, "qelAvAMPI 0.9.0\n");
}

TEST(AvaMpiProgram, OutputFile) {
  TempDir dir;
  buildGeneratedDb(dir / "gen.db", 60, 1, 6);
  const RunResult want = runProgram({QEL_AVA_PROGRAM, dir / "gen.db", "-nw"});
  const RunResult got = runProgram(mpirun({ranksOf(2, {dir / "gen.db", "-nw", "--output", dir / "out.txt"})}));
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, "");
  // The file must hold the very bytes that qelAvA prints, and standard output stays empty.
  EXPECT_TRUE(readFile(dir / "out.txt") == want.out);
  const RunResult table =
      runProgram(mpirun({ranksOf(2, {dir / "gen.db", "-nw", "--top", "2", "--output", dir / "top.tsv"})}));
  EXPECT_EQ(table.status, 0) << table.err;
  EXPECT_TRUE(readFile(dir / "top.tsv") == expectedTable(dir / "gen.db", "-nw", SelectionRule{2, false, 0.0f}));
  const RunResult refused =
      runProgram(mpirun({ranksOf(2, {dir / "gen.db", "-nw", "--output", dir / "no/such/dir/out.txt"})}));
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("cannot open the output file"), std::string::npos) << refused.err;
  // A job that fails after the output is opened leaves the previous file.
  writeFile(dir / "out.txt", "previous\n");
  const RunResult failed =
      runProgram(mpirun({ranksOf(1, {dir / "gen.db", "-nw", "--output", dir / "out.txt"}),
                         ranksOf(1, {dir / "none.db", "-nw", "--output", dir / "out.txt"})}));
  EXPECT_EQ(failed.status, 2);
  EXPECT_EQ(readFile(dir / "out.txt"), "previous\n");
}

// The temporary files of out beside it (".out.*.tmp").
std::vector<std::string> temporariesOf(const std::filesystem::path& out) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(out.parent_path()))
    if (entry.path().filename().string().rfind("." + out.filename().string() + ".", 0) == 0)
      found.push_back(entry.path().string());
  return found;
}

TEST(AvaMpiProgram, InterruptedOutputLeavesThePreviousFile) {
  TempDir dir;
  buildGeneratedDb(dir / "big.db", 1200, 2, 8);
  const std::filesystem::path out = dir / "out.txt";
  // Rank 0 stopped (SIGTERM, as mpirun stops a job): nothing is left but the
  // old file. Rank 0 killed outright cannot tidy up, and a killed worker
  // makes mpirun end rank 0, but the old file stands either way.
  struct Case {
    const char* name;
    int rank;
    int signal;
    // True demands that no temporary file is left. False makes no demand, so a leftover is allowed
    // but not required.
    bool temporaryRemoved;
  };
  for (const Case c : {Case{"SIGTERM to rank 0", 0, SIGTERM, true}, Case{"SIGKILL to rank 0", 0, SIGKILL, false},
                       Case{"SIGKILL to rank 1", 1, SIGKILL, false}}) {
    // Leftovers of the previous case must go first, or a non-empty one would pass for this job's
    // writing and the signal would come too early.
    for (const std::string& t : temporariesOf(out)) std::filesystem::remove(t);
    writeFile(out, "previous\n");
    StartedProgram job = startProgram(mpirun({ranksOf(2, {dir / "big.db", "-sw", "--threads", "1", "--output", out})}));
    // Wait until rank 0 has written rows to its temporary file.
    int victim = -1;
    bool writing = false;
    for (int tries = 0; tries < 3000 && !(writing && victim > 0); ++tries) {
      if (victim < 0) victim = rankProcess(job.pid, c.rank);
      for (const std::string& t : temporariesOf(out)) {
        // The file can disappear between listing and measuring. With an error code that counts as
        // not yet writing, where the other overload would throw.
        std::error_code gone;
        const auto size = std::filesystem::file_size(t, gone);
        writing = writing || (!gone && size > 0);
      }
      if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // As in the test above, this also keeps kill() from being called with -1.
    ASSERT_TRUE(writing && victim > 0) << c.name;
    kill(victim, c.signal);
    const RunResult r = waitProgram(job);
    EXPECT_NE(r.status, 0) << c.name;
    // The rows went to the temporary file, so the old contents must survive whichever rank was hit
    // and whichever signal was sent.
    EXPECT_EQ(readFile(out), "previous\n") << c.name;
    if (c.temporaryRemoved) {
      EXPECT_TRUE(temporariesOf(out).empty()) << c.name;
    }
  }
}
