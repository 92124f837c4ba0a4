// Database shards without a device: how qelMkDB deals entries out, how
// qelQuery reads shard names files, merges rankings and reports each shard
// (against stand-in daemons).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <tuple>

#include <gtest/gtest.h>

#include "db_format.h"
#include "fake_daemon.h"
#include "merge_hits.h"
#include "shard_balance.h"
#include "shard_names.h"
#include "shard_search.h"
#include "tool_test_support.h"

namespace {

const std::string kMkdb = QEL_MKDB_PROGRAM;
const std::string kQuery = QEL_QUERY_PROGRAM;
const std::string kBpti = std::string(QEL_EXAMPLES_DIR) + "/bpti.pdb";
const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Traces the running residue totals. With three shards, 10, 10, 10 fills each in turn, 5 goes to
// shard 0 (15), 30 to shard 1 (40) and 1 to shard 2, which now has the least. An entry of no
// residues leaves its shard's total at 0, so in the last case shard 1 takes everything after the
// first entry.
TEST(ShardBalance, EachEntryGoesToTheShardWithFewestResiduesTheLowestAmongEquals) {
  const struct {
    size_t shards;
    std::vector<uint32_t> residues;
    std::vector<size_t> expected;
  } cases[] = {
      {3, {10, 10, 10, 5, 30, 1}, {0, 1, 2, 0, 1, 2}},
      {2, {100, 1, 1, 1, 200, 3}, {0, 1, 1, 1, 1, 0}},
      {1, {5, 7, 9}, {0, 0, 0}},
      {4, {2, 0, 0, 1}, {0, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    ShardBalance balance = startShardBalance(c.shards);
    std::vector<size_t> got;
    for (const uint32_t r : c.residues) got.push_back(assignShard(balance, r));
    EXPECT_EQ(got, c.expected);
    // The totals kept in the balance must add up to the residues dealt. The sum starts from a
    // uint64_t so that it is not done in 32 bits.
    uint64_t total = 0;
    for (const uint64_t r : balance.residues) total += r;
    EXPECT_EQ(total, std::accumulate(c.residues.begin(), c.residues.end(), uint64_t{0}));
  }
  // Shards are counted from 0 in the code but from 1 in file names, so index 0 ends in ".1".
  EXPECT_EQ(shardPathOf("dir/qel-sw.db", 0), "dir/qel-sw.db.1");
}

std::vector<uint32_t> globalsOf(const std::vector<ShardHit>& hits) {
  std::vector<uint32_t> out;
  for (const ShardHit& h : hits) out.push_back(h.global);
  return out;
}

// The last field, the hit's index within its own shard, stays 0 here because these cases compare
// global indices alone.
ShardHit hit(uint32_t global, float score, size_t shard = 0) { return ShardHit{global, score, shard, 0}; }

// Pins the order that makes a merged ranking independent of how entries were dealt out: score
// descending, then global index ascending, with not-a-number after even minus infinity. The lists
// in the not-a-number case are not in ranked order themselves, so the merge may not rely on sorted
// input.
TEST(MergeHits, HigherScoreFirstThenLowerGlobalIndexAndNotANumberLast) {
  const struct {
    const char* label;
    std::vector<std::vector<ShardHit>> shards;
    size_t count;
    std::vector<uint32_t> expected;
  } cases[] = {
      {"interleaved", {{hit(4, 9.f), hit(0, 2.f)}, {hit(1, 7.f), hit(3, 1.f)}, {hit(2, 8.f)}}, 10, {4, 2, 1, 0, 3}},
      {"top two only", {{hit(4, 9.f), hit(0, 2.f)}, {hit(1, 7.f), hit(3, 1.f)}, {hit(2, 8.f)}}, 2, {4, 2}},
      {"equal scores: lower global index first, whatever the shard order",
       {{hit(7, .5f), hit(9, .25f)}, {hit(3, .5f), hit(2, .25f)}, {hit(5, .5f)}}, 10, {3, 5, 7, 2, 9}},
      {"a tie cut at the count keeps the lower index", {{hit(8, 1.f)}, {hit(6, 1.f)}}, 1, {6}},
      {"negative zero equals zero", {{hit(5, -0.f)}, {hit(4, 0.f)}}, 10, {4, 5}},
      {"not-a-number after minus infinity, by index",
       {{hit(3, kNan), hit(8, -kInf)}, {hit(1, kNan), hit(6, -1.f)}}, 10, {6, 8, 1, 3}},
      {"empty shards", {{}, {hit(2, 1.f)}, {}}, 10, {2}},
      {"nothing at all", {{}, {}}, 10, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(globalsOf(mergeShardHits(c.shards, c.count)), c.expected);
  }
}

// Checks the merge against a plain sort of all hits under the same order. The seed is fixed, so a
// failing round can be repeated.
TEST(MergeHits, EqualsOneSortOfAllHitsForEveryCount) {
  // Few distinct scores, so ties and not-a-number meet often.
  std::mt19937 random(17);
  const float scores[] = {3.f, 1.f, 1.f, 0.f, -2.f, kNan, -kInf};
  for (int round = 0; round < 20; ++round) {
    std::vector<std::vector<ShardHit>> shards(1 + random() % 4);
    std::vector<ShardHit> all;
    for (uint32_t g = 0; g < 40; ++g) {
      const size_t s = random() % shards.size();
      // The local index is the hit's position in its shard before the shuffle below. It travels
      // with the hit, so the later comparison shows whether the merge kept global, shard and local
      // index together.
      const ShardHit h{g, scores[random() % 7], s, static_cast<uint32_t>(shards[s].size())};
      shards[s].push_back(h);
      all.push_back(h);
    }
    for (auto& hits : shards) std::shuffle(hits.begin(), hits.end(), random);
    // Not-a-number compares false with everything and would break the strict ordering std::sort
    // needs. The flag puts such hits last and the 0 replaces their score, leaving the global index
    // to decide. As global indices are unique, no two keys are equal and the expected order is
    // fully determined.
    auto key = [](const ShardHit& h) {
      const bool nan = std::isnan(h.score);
      return std::make_tuple(nan, nan ? 0.f : -h.score, h.global);
    };
    std::sort(all.begin(), all.end(), [&](const ShardHit& a, const ShardHit& b) { return key(a) < key(b); });
    // Counts of one, some, exactly all 40 and more than there are. A count of 100 must give 40
    // hits, not padding.
    for (size_t count : {size_t{1}, size_t{7}, size_t{40}, size_t{100}}) {
      const std::vector<ShardHit> merged = mergeShardHits(shards, count);
      // Fatal on a wrong size, since the loop below indexes both vectors by the merged size.
      ASSERT_EQ(merged.size(), std::min(count, all.size()));
      for (size_t k = 0; k < merged.size(); ++k) {
        EXPECT_EQ(merged[k].global, all[k].global) << "round " << round << ", count " << count << ", rank " << k;
        EXPECT_EQ(merged[k].local, all[k].local);
        EXPECT_EQ(merged[k].shard, all[k].shard);
      }
    }
  }
}

// The names path starts after the first comma, so it may contain commas itself:
// "node7:1,/data/a,b.names" gives "/data/a,b.names". Brackets around an IPv6 host are removed, and
// ports run from 1 to 65535.
TEST(ShardTarget, HostPortAndNamesFile) {
  const struct {
    const char* text;
    bool ok;
    const char* host;
    const char* port;
    const char* names;
  } cases[] = {
      {"127.0.0.1:20001,db.1.names", true, "127.0.0.1", "20001", "db.1.names"},
      {"node7:1,/data/a,b.names", true, "node7", "1", "/data/a,b.names"},
      {"[::1]:65535,x", true, "::1", "65535", "x"},
      {"host:20001", false, "", "", ""},
      {"host:20001,", false, "", "", ""},
      {"host,db.names", false, "", "", ""},
      {":20001,db.names", false, "", "", ""},
      {"host:0,db.names", false, "", "", ""},
      {"host:65536,db.names", false, "", "", ""},
      {"host:port,db.names", false, "", "", ""},
      {"[::1:5,db.names", false, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ShardTarget target;
    std::string error;
    ASSERT_EQ(parseShardTarget(c.text, target, error), c.ok) << error;
    if (!c.ok) {
      // A refused target is quoted whole in the message, so a user who gave several can tell which
      // one is wrong. The fields of the target are not checked after a refusal.
      EXPECT_NE(error.find(c.text), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(target.host, c.host);
    EXPECT_EQ(target.port, c.port);
    EXPECT_EQ(target.namesPath, c.names);
  }
}

// Closing line of a names file, recording the size and checksum of its database. Tests append it
// where no database lies beside the names file, which also avoids the warning about a missing
// identity.
const std::string kNoDbIdentity = "#qel-db\tsize=1\tcrc32=00000000\n";

TEST(ShardNames, NamesWithTheirGlobalIndicesAndTheFormsRefused) {
  TempDir dir;
  // The doubled backslash puts a literal backslash and t in the file, not a tab. The name must
  // come back still escaped, and the closing identity line must not count as an entry.
  writeFile(dir / "good.names", "a\\tb.pdb\t10\tA\t4\nc.pdb\t20\t\t0\n" + kNoDbIdentity);
  ShardNames good;
  std::string error;
  ASSERT_TRUE(readShardNames(dir / "good.names", good, error)) << error;
  EXPECT_EQ(good.names, (std::vector<std::string>{"a\\tb.pdb", "c.pdb"}));
  EXPECT_EQ(good.global, (std::vector<uint32_t>{4, 0}));

  const struct {
    const char* label;
    std::string text;
    const char* message;
  } bad[] = {
      {"whole database's names", "a.pdb\t10\tA\n", "line 1 is not NAME<TAB>RESIDUES<TAB>CHAIN<TAB>GLOBAL"},
      {"two columns", "a.pdb\t10\tA\t1\nb.pdb\t10\n", "line 2 is not"},
      {"not a number", "a.pdb\t10\tA\tone\n", "line 1 is not"},
      {"a fifth column", "a.pdb\t10\tA\t1\t2\n", "line 1 is not"},
      {"the no-sequence index", "a.pdb\t10\tA\t4294967295\n", "line 1 is not"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.label);
    writeFile(dir / "bad.names", c.text);
    ShardNames names;
    EXPECT_FALSE(readShardNames(dir / "bad.names", names, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  // A failed open must leave the names passed in untouched: the disjointness check below still
  // needs entry 4 in them.
  EXPECT_FALSE(readShardNames(dir / "absent.names", good, error));

  ShardNames other;
  writeFile(dir / "other.names", "d.pdb\t5\tA\t1\ne.pdb\t5\tA\t4\n");
  ASSERT_TRUE(readShardNames(dir / "other.names", other, error));
  // The first set holds globals 4 and 0, the second 1 and 4, so entry 4 is claimed twice. Once the
  // second is changed to 1 and 2 the sets no longer overlap and must pass.
  EXPECT_FALSE(checkShardsDisjoint({good, other}, error));
  EXPECT_NE(error.find("both hold entry 4"), std::string::npos) << error;
  other.global = {1, 2};
  EXPECT_TRUE(checkShardsDisjoint({good, other}, error)) << error;
}

// A qelSrv database split into its header counts and per-entry value blocks.
std::vector<std::vector<float>> searchDbProfiles(const std::string& bytes) {
  // The entry count is at byte 4. From byte 8 each entry has an 8-byte pair of start and length,
  // and the values follow the last pair: with 14 entries they begin at byte 8 + 8 * 14 = 120.
  uint32_t count = 0;
  std::memcpy(&count, bytes.data() + 4, 4);
  const size_t values = 8 + 8 * static_cast<size_t>(count);
  std::vector<std::vector<float>> profiles;
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t start = 0, length = 0;
    std::memcpy(&start, bytes.data() + 8 + 8 * k, 4);
    std::memcpy(&length, bytes.data() + 12 + 8 * k, 4);
    // Start and length count residues, and each residue has two floats, or 8 bytes. A length of 15
    // therefore gives 30 floats, and a start of 15 lies 120 bytes into the values.
    std::vector<float> p(2 * length);
    std::memcpy(p.data(), bytes.data() + values + 8 * static_cast<size_t>(start), 8 * length);
    profiles.push_back(p);
  }
  return profiles;
}

// The bundled examples and helices of several lengths.
std::vector<std::string> shardInputs(const TempDir& dir) {
  // The helices have 15, 26 and so on up to 92 residues, so the shards get entries of clearly
  // different weight. Together with the 6 entries of the examples they make the 14 that the test
  // below looks for in the program's message.
  std::vector<std::string> inputs = examplePaths();
  for (int k = 0; k < 8; ++k) {
    const std::string path = dir / ("helix" + std::to_string(k) + ".pdb");
    writeFile(path, chainPdb(15 + 11 * k, 100 + k));
    inputs.push_back(path);
  }
  return inputs;
}

// Builds the undivided database first and uses it as the reference: each shard must equal, byte
// for byte, the encoding of the reference entries that the balance assigns to it.
TEST(MkdbShards, EachShardHoldsTheWholeDatabasesEntriesDealtOutByResidues) {
  TempDir dir;
  const std::vector<std::string> inputs = shardInputs(dir);
  std::vector<std::string> whole = {kMkdb, "-q", "--srvdb", dir / "whole.db"};
  whole.insert(whole.end(), inputs.begin(), inputs.end());
  ASSERT_EQ(runProgram(whole).status, 0);
  const std::vector<std::vector<float>> profiles = searchDbProfiles(readFile(dir / "whole.db"));
  std::vector<std::string> wholeNames = fileLines(dir / "whole.db.names");
  // The names file has one line per entry plus the identity line. That line describes the whole
  // database and would be wrong for a shard, so it is dropped here and a new one is made for each
  // shard.
  ASSERT_EQ(wholeNames.size(), profiles.size() + 1);
  wholeNames.pop_back();

  // One thread and eight must give the same files, so the order in which workers finish may not
  // affect the dealing.
  for (const char* threads : {"1", "8"}) {
    SCOPED_TRACE(threads);
    const size_t k = 3;
    std::vector<std::string> argv = {kMkdb, "-j", threads, "--srvdb", dir / "s.db", "--shards", "3"};
    argv.insert(argv.end(), inputs.begin(), inputs.end());
    const RunResult run = runProgram(argv);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("wrote 14 entries to " + (dir / "s.db.1")), std::string::npos) << run.err;
    // Only the numbered files may exist: neither the undivided path nor a fourth shard.
    EXPECT_FALSE(fs::exists(dir / "s.db"));
    EXPECT_FALSE(fs::exists(dir / "s.db.4"));

    // The shard of each entry, as the balance deals them in input order.
    ShardBalance balance = startShardBalance(k);
    std::vector<std::vector<uint32_t>> expected(k);
    for (uint32_t g = 0; g < profiles.size(); ++g)
      expected[assignShard(balance, static_cast<uint32_t>(profiles[g].size() / 2))].push_back(g);
    for (size_t s = 0; s < k; ++s) {
      SCOPED_TRACE(s);
      const std::string db = shardPathOf(dir / "s.db", s);
      std::vector<std::vector<float>> picked;
      std::vector<std::string> lines;
      for (const uint32_t g : expected[s]) {
        picked.push_back(profiles[g]);
        // A shard's line is the whole database's line with the global index as a fourth column,
        // which is how a local hit is traced back.
        lines.push_back(wholeNames[g] + "\t" + std::to_string(g));
      }
      // Compared inside EXPECT_TRUE so that a mismatch does not print two binary databases.
      EXPECT_TRUE(readFile(db) == encodeSearchDb(picked));
      EXPECT_EQ(fileLines(db + ".names"), withIdentity(lines, db));
      ShardNames names;
      std::string error;
      ASSERT_TRUE(readShardNames(db + ".names", names, error)) << error;
      EXPECT_EQ(names.global, expected[s]);
    }
    // Greedy dealing keeps the shards within one entry's residues of each other.
    const auto most = *std::max_element(balance.residues.begin(), balance.residues.end());
    const auto least = *std::min_element(balance.residues.begin(), balance.residues.end());
    // An entry of r residues goes to the lowest shard, which ends at most r above the old minimum,
    // so the spread never exceeds the longest entry. Inputs longer than 99 residues would need a
    // higher bound here.
    EXPECT_LE(most - least, 99u);
  }
}

// Status 1 is for arguments that can be refused at once. Too few entries is status 3, as the count
// is known only after the inputs are read. In the overwrite case the other database is named
// "s.db.2", exactly the path of the second shard.
TEST(MkdbShards, WrongCountsAndTooFewEntriesWriteNothing) {
  TempDir dir;
  const std::string db = dir / "s.db", ex = QEL_EXAMPLES_DIR;
  const struct {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{"--shards", "3", "--avadb", db, "-sw1", ex}, 1, "--shards applies to --srvdb only"},
      {{"--srvdb", db, "--shards", "0", ex}, 1, "--shards needs a shard count from 1 to 1024"},
      {{"--srvdb", db, "--shards", "1025", ex}, 1, "--shards needs a shard count"},
      {{"--srvdb", db, "--shards", "two", ex}, 1, "--shards needs a shard count"},
      {{"--srvdb", db, "--shards"}, 1, "--shards needs a value"},
      {{"-sw1", "--avadb", db + ".2", "--srvdb", db, "--shards", "3", ex}, 1, "would overwrite each other"},
      {{"--srvdb", db, "--shards", "7", ex}, 3, "6 entries for 7 shards: " },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> argv = {kMkdb, "-q"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const RunResult run = runProgram(argv);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // All cases share one directory, so a file left behind by one would also fail those after it.
    EXPECT_TRUE(fs::is_empty(dir.path));
  }
}

std::string shardArg(uint16_t port, const std::string& names) {
  return "127.0.0.1:" + std::to_string(port) + "," + names;
}

// Daemons answer with indices local to their shard, which the names files turn into global ones.
// Local 1 of the first is c.pdb, global 2, and local 2 of the second is global 5. Both score 2.5,
// and global 2 must come first although its shard is given last on the command line.
TEST(QueryShards, HitsOfEveryShardAreMergedWithGlobalIndicesAndNames) {
  TempDir dir;
  // Globals 0..5 over two shards; shard 2 answers ties with shard 1.
  writeFile(dir / "1.names", "a.pdb\t9\tA\t0\nc.pdb\t9\tA\t2\nd.pdb\t9\tA\t3\n" + kNoDbIdentity);
  writeFile(dir / "2.names", "b.pdb\t9\tA\t1\ne.pdb\t9\tA\t4\nf\\tg.pdb\t9\tA\t5\n" + kNoDbIdentity);
  FakeDaemon one, two;
  // Four hits are asked for but each shard has three entries, so the last record is the filler for
  // no sequence. It must not appear among the merged hits.
  one.answer = answerRecord(1, 2.5f) + answerRecord(2, 0.5f) + answerRecord(0, 0.25f) + answerRecord(qel::kNoSequence, -kInf);
  two.answer = answerRecord(2, 2.5f) + answerRecord(0, 1.0f) + answerRecord(1, 0.25f) + answerRecord(qel::kNoSequence, -kInf);
  startFakeDaemon(one);
  startFakeDaemon(two);
  const RunResult run = runProgram({kQuery, "-n", "4", "-k", "1", "--shard", shardArg(two.port, dir / "2.names"),
                                    "--shard", shardArg(one.port, dir / "1.names"), kBpti});
  stopFakeDaemon(one);
  stopFakeDaemon(two);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "1\t2\tc.pdb\t2.5\n2\t5\tf\\tg.pdb\t2.5\n3\t1\tb.pdb\t1\n4\t3\td.pdb\t0.5\n");
  // An exact match, so any extra warning on stderr fails the test too.
  EXPECT_EQ(run.err, "qelQuery: 2 of 2 shards answered\n");
  // Both got the same request: the whole count from each.
  EXPECT_EQ(one.request, two.request);
  uint32_t count = 0;
  int kernelParam = 0;
  std::memcpy(&count, one.request.data(), 4);
  std::memcpy(&kernelParam, one.request.data() + 8, 4);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(kernelParam, 1);
}

// Five shards, each failing in its own way except the third: no reply, nobody listening, a good
// answer, an index outside the names file, and a truncated reply.
TEST(QueryShards, EachShardThatFailsIsNamedAndTheOthersStillAnswer) {
  TempDir dir;
  for (int s = 1; s <= 5; ++s)
    writeFile(dir / (std::to_string(s) + ".names"),
              "s" + std::to_string(s) + ".pdb\t9\tA\t" + std::to_string(s) + "\n" + kNoDbIdentity);
  FakeDaemon silent, good, beyond, shortOne;
  silent.silent = true;
  good.answer = answerRecord(0, 3.0f) + answerRecord(qel::kNoSequence, -kInf);
  // Local index 1 is out of range for a shard of one entry. The valid second record must be
  // dropped as well, as an answer that does not fit its names file cannot be matched to names at
  // all.
  beyond.answer = answerRecord(1, 9.0f) + answerRecord(0, 1.0f);
  shortOne.answer = answerRecord(0, 7.0f);
  for (FakeDaemon* d : {&silent, &good, &beyond, &shortOne}) startFakeDaemon(*d);
  const uint16_t nobody = unusedPort();
  const std::vector<std::string> targets = {
      shardArg(silent.port, dir / "1.names"), shardArg(nobody, dir / "2.names"), shardArg(good.port, dir / "3.names"),
      shardArg(beyond.port, dir / "4.names"), shardArg(shortOne.port, dir / "5.names")};
  std::vector<std::string> argv = {kQuery, "-n", "2", "-t", "1"};
  for (const std::string& s : targets) argv.insert(argv.end(), {"--shard", s});
  argv.push_back(kBpti);
  const auto start = std::chrono::steady_clock::now();
  const RunResult run = runProgram(argv);
  const auto took = std::chrono::steady_clock::now() - start;
  for (FakeDaemon* d : {&silent, &good, &beyond, &shortOne}) stopFakeDaemon(*d);
  EXPECT_EQ(run.status, kShardsPartial) << run.err;
  EXPECT_EQ(run.out, "1\t3\ts3.pdb\t3\n");
  const std::vector<std::string> lines = {
      "qelQuery: shard 1 of 5 (" + targets[0] + "): no answer within 1 s",
      "qelQuery: shard 2 of 5 (" + targets[1] + "): cannot connect to 127.0.0.1 port " + std::to_string(nobody),
      "qelQuery: shard 4 of 5 (" + targets[3] + "): hit index 1 beyond " + (dir / "4.names") +
          " (1 entries): not its names file?",
      "qelQuery: shard 5 of 5 (" + targets[4] + "): short response: 8 of 16 bytes",
      "qelQuery: 1 of 5 shards answered (3); no answer from 1, 2, 4, 5: the hits are those of the shards that "
      "answered",
  };
  // Searching from the last match checks that reports come in shard order, whichever shard failed
  // first. A missing line leaves the position alone, so the remaining lines are still checked.
  size_t at = 0;
  for (const std::string& line : lines) {
    const size_t found = run.err.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\nin\n" << run.err;
    if (found != std::string::npos) at = found;
  }
  // Side by side: the silent shard's second is the whole wait.
  EXPECT_LT(took, std::chrono::milliseconds(2500));
}

// These names files have no identity line. That only causes a warning and the query goes on, so
// the status 3 comes from the connections that failed.
TEST(QueryShards, NoShardAnsweringIsNoAnswer) {
  TempDir dir;
  writeFile(dir / "1.names", "a.pdb\t9\tA\t0\n");
  writeFile(dir / "2.names", "b.pdb\t9\tA\t1\n");
  const RunResult run = runProgram({kQuery, "-t", "1", "--shard", shardArg(unusedPort(), dir / "1.names"), "--shard",
                                    shardArg(unusedPort(), dir / "2.names"), kBpti});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("records no database identity"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("qelQuery: 0 of 2 shards answered\n"), std::string::npos) << run.err;
}

// Bad arguments give status 1 and unusable names files status 2. The port has no listener, so an
// attempt to connect would show up as "cannot connect" in stderr, which the last check rules out.
TEST(QueryShards, UnusableShardsStopBeforeConnecting) {
  TempDir dir;
  writeFile(dir / "1.names", "a.pdb\t9\tA\t0\n" + kNoDbIdentity);
  writeFile(dir / "2.names", "b.pdb\t9\tA\t0\n" + kNoDbIdentity);
  writeFile(dir / "whole.names", "a.pdb\t9\tA\n" + kNoDbIdentity);
  // Records a database of 2 bytes, while the file "3" written next is empty, so the sizes
  // disagree.
  writeFile(dir / "3.names", "c.pdb\t9\tA\t2\n#qel-db\tsize=2\tcrc32=00000000\n");
  writeFile(dir / "3", "");  // the database beside it: not the one it records
  const uint16_t port = unusedPort();
  const struct {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{"--shard", "localhost:20001", kBpti}, 1, "--shard needs HOST:PORT,NAMES"},
      {{"--shard", shardArg(port, dir / "1.names"), "--names", dir / "1.names", kBpti}, 1, "not with -H, -p"},
      {{"-p", "20001", "--shard", shardArg(port, dir / "1.names"), kBpti}, 1, "not with -H, -p"},
      {{"--shard", shardArg(port, dir / "1.names"), "--shard", shardArg(port, dir / "2.names"), kBpti}, 2,
       "both hold entry 0: not shards of one database"},
      {{"--shard", shardArg(port, dir / "whole.names"), kBpti}, 2, "not a shard's names file"},
      {{"--shard", shardArg(port, dir / "absent.names"), kBpti}, 2, "cannot open the names file"},
      {{"--shard", shardArg(port, dir / "3.names"), kBpti}, 2, "belongs to another database"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> argv = {kQuery};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const RunResult run = runProgram(argv);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("cannot connect"), std::string::npos) << run.err;
  }
}

}  // namespace
