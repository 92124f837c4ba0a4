// qelQuery against three real qelSrv daemons, each on a port of its own with
// one shard that qelMkDB split off, beside a fourth with the whole database.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "daemon_process.h"
#include "tool_test_support.h"

namespace {

const std::string kMkdb = QEL_MKDB_PROGRAM;
const std::string kQuery = QEL_QUERY_PROGRAM;

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  // Empty fields between tabs are kept, but a tab at the end adds none: "a", two tabs and "b" give
  // three fields, "a" and a tab give one.
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  return fields;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The hit lines whose global index is not in left, ranked anew, the first count.
std::string without(const std::string& ranking, const std::set<std::string>& left, size_t count) {
  std::string out;
  size_t rank = 0;
  // Expects lines of rank, global index, name and score, so the ranking must come from a run with
  // a names file. Example: indices 4, 7, 2 with 7 left out and count 2 become rank 1 for 4 and
  // rank 2 for 2. An empty left just cuts the ranking to count lines.
  for (const std::string& line : linesOf(ranking)) {
    std::vector<std::string> fields = splitTabs(line);
    if (left.count(fields[1]) || rank == count) continue;
    out += std::to_string(++rank) + "\t" + fields[1] + "\t" + fields[2] + "\t" + fields[3] + "\n";
  }
  return out;
}

// A socket that listens but never accepts: connecting and sending succeed,
// no answer ever comes.
struct DeafPort {
  int fd = -1;
  // Stays 0 if any step of the set-up fails; the test checks it before use.
  int port = 0;
  DeafPort() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The address has port 0, so the system picks a free one and getsockname tells which. The
    // kernel completes connections for a listening socket without accept. Nothing takes them off
    // the queue, so the backlog limits how many the test can make.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && listen(fd, 4) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
      port = ntohs(address.sin_port);
  }
  ~DeafPort() { close(fd); }
};

TEST(QueryShardDaemons, MergedRankingEqualsTheWholeDatabasesAndAMissingShardIsReported) {
  TempDir dir;
  std::vector<std::string> inputs = examplePaths();
  for (int k = 0; k < 8; ++k) {
    const std::string path = dir / ("helix" + std::to_string(k) + ".pdb");
    // Eight chains of 15, 26 and so on up to 92 residues join the six examples, making 14 inputs.
    writeFile(path, chainPdb(15 + 11 * k, 100 + k));
    inputs.push_back(path);
  }
  std::vector<std::string> whole = {kMkdb, "-q", "--srvdb", dir / "whole.db"};
  // Same inputs in the same order as for the whole database, so that the global indices of the
  // shards mean the same entries.
  std::vector<std::string> split = {kMkdb, "-q", "--srvdb", dir / "s.db", "--shards", "3"};
  whole.insert(whole.end(), inputs.begin(), inputs.end());
  split.insert(split.end(), inputs.begin(), inputs.end());
  ASSERT_EQ(runProgram(whole).status, 0);
  ASSERT_EQ(runProgram(split).status, 0);
  const std::string entries = std::to_string(inputs.size());

  std::vector<fs::path> dirs;
  for (int d = 0; d < 4; ++d) {
    dirs.push_back(dir.path / ("d" + std::to_string(d)));
    fs::create_directory(dirs.back());
    // Directory 0 gets the whole database and directories 1 to 3 the shard of that number, each
    // under the same file name. The names files stay where they were written.
    fs::copy_file(d == 0 ? dir / "whole.db" : dir / ("s.db." + std::to_string(d)), dirs.back() / "qel-sw.db");
  }
  PortDaemon single(dirs[0], {"--address", "127.0.0.1"});
  std::vector<std::unique_ptr<PortDaemon>> shards;
  // The vector counts from 0, so shards[0] serves shard 1 from dirs[1].
  for (int d = 1; d <= 3; ++d) shards.emplace_back(new PortDaemon(dirs[d], {"--address", "127.0.0.1"}));
  ASSERT_EQ(single.start.status, 0) << single.start.err;
  std::vector<std::string> targets;
  for (int d = 0; d < 3; ++d) {
    ASSERT_EQ(shards[d]->start.status, 0) << shards[d]->start.err;
    // A target is address and port, a comma, and the names file. Its place in the list gives the
    // shard number in the client's messages.
    targets.push_back("127.0.0.1:" + std::to_string(shards[d]->port) + "," + dir / ("s.db." + std::to_string(d + 1)) +
                    ".names");
  }
  auto sharded = [&](const std::vector<std::string>& shardTargets, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kQuery, "-t", "1"};
    for (const std::string& s : shardTargets) argv.insert(argv.end(), {"--shard", s});
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv);
  };

  struct Query {
    std::string file;
    std::string kernelParam;
    std::string full;  // the whole database's ranking, every entry
  };
  std::vector<Query> queries;
  // Inputs 0 and 5 are examples, 9 and 13 are generated chains 3 and 7. Each is asked with two
  // kernel parameters, so queries[3] is input 5 with parameter 1.
  for (const size_t q : {size_t{0}, size_t{5}, size_t{9}, size_t{13}})
    for (const char* k : {"0", "1"}) queries.push_back(Query{inputs[q], k, ""});
  for (Query& q : queries) {
    SCOPED_TRACE(q.file + " -k " + q.kernelParam);
    const RunResult one = runProgram({kQuery, "-p", std::to_string(single.port), "--names", dir / "whole.db.names",
                                      "-k", q.kernelParam, "-n", entries, q.file});
    ASSERT_EQ(one.status, 0) << one.err;
    q.full = one.out;
    std::set<std::string> scores;
    for (const std::string& line : linesOf(one.out)) scores.insert(splitTabs(line)[3]);
    // Entries with equal scores could be merged in another order than the whole database gives.
    // The comparison below holds only if the printed scores all differ.
    ASSERT_EQ(scores.size(), inputs.size()) << "scores not distinct:\n" << one.out;
    // All 14 entries is more than a shard holds, so the client must also merge answers with unused
    // places; 5 and 1 test the cut after merging.
    for (const std::string& count : {entries, std::string("5"), std::string("1")}) {
      const RunResult merged = sharded(targets, {"-k", q.kernelParam, "-n", count, q.file});
      EXPECT_EQ(merged.status, 0) << merged.err;
      EXPECT_EQ(merged.err, "qelQuery: 3 of 3 shards answered\n");
      EXPECT_EQ(merged.out, without(one.out, {}, std::stoul(count)));
    }
  }

  // Two names files swapped between their daemons: each daemon serves another
  // database than its names record, so nothing is printed.
  {
    std::vector<std::string> swapped = targets;
    // Returns the comma and the path after it, so the addresses stay in place and just the names
    // files change sides.
    auto namesOf = [](const std::string& target) { return target.substr(target.find(',')); };
    swapped[0] = targets[0].substr(0, targets[0].find(',')) + namesOf(targets[1]);
    swapped[1] = targets[1].substr(0, targets[1].find(',')) + namesOf(targets[0]);
    const RunResult refused = sharded(swapped, {"-n", "5", queries[0].file});
    // A wrong names file is refused with status 2 and no hits, unlike a shard that does not
    // answer, which leaves a partial ranking and status 4.
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_EQ(refused.out, "");
    for (const char* shard : {"shard 1 of 3", "shard 2 of 3"})
      EXPECT_NE(refused.err.find(std::string("qelQuery: ") + shard), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("belongs to another database"), std::string::npos) << refused.err;
    // Shard 3 has its own names file and must not be blamed.
    EXPECT_EQ(refused.err.find("shard 3 of 3"), std::string::npos) << refused.err;
  }

  // Shard 2 stopped, then shard 2 deaf: the others' entries, in the same order.
  std::set<std::string> inShard2;
  // The names file of a shard has a fourth field, the global index, which is what the second
  // column of a ranking shows. Lines starting with # are not entries.
  for (const std::string& line : fileLines(dir / "s.db.2.names"))
    if (line[0] != '#') inShard2.insert(splitTabs(line)[3]);
  ASSERT_FALSE(inShard2.empty());
  // Stopped only now, because the full rankings and the swapped names needed all three shards.
  EXPECT_EQ(shards[1]->stop(), 0);
  DeafPort deaf;
  ASSERT_GT(deaf.port, 0);
  std::vector<std::string> deafTargets = targets;
  // The names file is still that of shard 2; just the address leads to the socket that never
  // answers.
  deafTargets[1] = "127.0.0.1:" + std::to_string(deaf.port) + "," + dir / "s.db.2.names";
  const struct {
    const std::vector<std::string>& targets;
    std::string reason;
  } missing[] = {
      {targets, "cannot connect to 127.0.0.1 port " + std::to_string(shards[1]->port) + ": Connection refused"},
      {deafTargets, "no answer within 1 s"}};
  for (const auto& m : missing) {
    SCOPED_TRACE(m.reason);
    for (const Query& q : {queries[0], queries[3]}) {
      const auto start = std::chrono::steady_clock::now();
      const RunResult partial = sharded(m.targets, {"-k", q.kernelParam, "-n", "5", q.file});
      // The client waits 1 s for an answer, so the deaf shard may cost about that much once, not
      // several times over.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
      EXPECT_EQ(partial.status, 4) << partial.err;
      // Built from the ranking of all entries, not from its first five: after shard 2's entries
      // are dropped, lower ones have to move up to fill the five places.
      EXPECT_EQ(partial.out, without(q.full, inShard2, 5));
      EXPECT_EQ(partial.err, "qelQuery: shard 2 of 3 (" + m.targets[1] + "): " + m.reason +
                                 "\nqelQuery: 2 of 3 shards answered (1, 3); no answer from 2: the hits are those "
                                 "of the shards that answered\n");
    }
  }
  EXPECT_EQ(sanitizerReports(dirs[0]) + sanitizerReports(dirs[1]), "");
}

}  // namespace
