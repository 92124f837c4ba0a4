// qelPairs: every block is byte for byte what qelOvO prints for its pair,
// with qelOvO's status; the layout parses back; bad command lines fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tool_test_support.h"

namespace {

const std::string kPairs = std::string(QEL_BINARY_DIR) + "/pairs/qelPairs";
const std::string kOvO = std::string(QEL_BINARY_DIR) + "/pairwise/qelOvO";

// One pair's result: the fields of its header line and the raw output that follows.
struct Block {
  size_t k = 0;
  std::string first, second;
  int status = -1;
  std::string out;
};

// Splits qelPairs output into its blocks; fails the test on a malformed one.
std::vector<Block> parseBlocks(const std::string& text) {
  // A header line has six tab-separated fields: "#pair", the pair number, the two files, the
  // status and a byte count. That many bytes of output follow, and the next header starts right
  // after them.
  std::vector<Block> blocks;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    EXPECT_NE(end, std::string::npos);
    // EXPECT records a failure but does not stop, so the loop must be left by hand before npos is
    // used as a position.
    if (end == std::string::npos) break;
    std::vector<std::string> fields;
    for (size_t from = at;;) {
      const size_t tab = text.find('\t', from);
      // The search runs over the whole text, so a tab found beyond the newline belongs to the
      // output or to a later header; the last field ends at the newline.
      if (tab == std::string::npos || tab > end) {
        fields.push_back(text.substr(from, end - from));
        break;
      }
      fields.push_back(text.substr(from, tab - from));
      from = tab + 1;
    }
    EXPECT_EQ(fields.size(), 6u);
    EXPECT_EQ(fields[0], "#pair");
    if (fields.size() != 6) break;
    Block b;
    b.k = std::stoul(fields[1]);
    b.first = fields[2];
    b.second = fields[3];
    b.status = std::stoi(fields[4]);
    const size_t bytes = std::stoul(fields[5]);
    EXPECT_LE(end + 1 + bytes, text.size());
    // Cutting by the byte count, not by searching for the next "#pair", lets the output contain
    // newlines or text that looks like a header. With the newline at 20 and 100 bytes of output,
    // the next header starts at 121.
    b.out = text.substr(end + 1, bytes);
    blocks.push_back(b);
    at = end + 1 + bytes;
  }
  return blocks;
}

// Builds the input list of nine paths. The unusable files are there on purpose, so that error text
// and failing statuses are compared as well as alignments.
std::vector<std::string> structures(const TempDir& dir) {
  std::vector<std::string> files;
  for (const char* name : {"bpti", "1hpv", "1sp1", "3znf"}) files.push_back(std::string(QEL_EXAMPLES_DIR) + "/" + name + ".pdb");
  for (const char* name : {"d1mbaa_", "d1ecaa_"}) files.push_back(std::string(QEL_SOURCE_DIR "/../shared/pdb-globins/pdb/") + name);
  writeFile(dir / "one.pdb", caLine(1, "ALA", 1, 0, 0, 0) + "TER\n");
  writeFile(dir / "odd.pdb", caLine(1, "ALA", 1, 0, 0, 0) + caLine(2, "QQQ", 2, 3.8f, 0, 0) +
                                 caLine(3, "GLY", 3, 7.6f, 0, 0) + "TER\n");
  files.push_back(dir / "one.pdb");       // one residue: refused
  files.push_back(dir / "odd.pdb");       // a reader message
  files.push_back(dir / "missing.pdb");  // not found
  return files;
}

TEST(QelPairs, EveryBlockIsWhatQelOvOPrints) {
  TempDir dir;
  const std::vector<std::string> files = structures(dir);
  for (const char* method : {"-nw1", "-nw2", "-sw1", "-sw2"}) {
    std::vector<std::string> args = {kPairs, method, "--threads", "3", "--all"};
    args.insert(args.end(), files.begin(), files.end());
    const RunResult run = runProgram(args);
    // The run as a whole succeeds although some pairs include a missing or refused file; their
    // failures appear in the status of their own blocks.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<Block> blocks = parseBlocks(run.out);
    // Nine files give 9 * 8 / 2 = 36 pairs. The check is fatal because the loops below index
    // blocks by k.
    ASSERT_EQ(blocks.size(), files.size() * (files.size() - 1) / 2) << method;
    size_t k = 0;
    for (size_t i = 0; i < files.size(); ++i)
      for (size_t j = i + 1; j < files.size(); ++j, ++k) {
        const Block& b = blocks[k];
        // Pair numbers start at 1 and follow the order of i, then j: files 0 and 1 are pair 1, and
        // files 1 and 2 are pair 9. Running on three threads must not disturb this order.
        EXPECT_EQ(b.k, k + 1);
        EXPECT_EQ(b.first, files[i]);
        EXPECT_EQ(b.second, files[j]);
        // The files go to qelOvO in the same order as in the block, since its output may depend on
        // which one comes first.
        const RunResult one = runProgram({kOvO, method, files[i], files[j]});
        EXPECT_EQ(b.out, one.out) << method << " " << files[i] << " " << files[j];
        EXPECT_EQ(b.status, one.status) << method << " " << files[i] << " " << files[j];
      }
  }
}

TEST(QelPairs, AListGivesItsPairsInOrderAndThreadsChangeNothing) {
  TempDir dir;
  const std::string a = std::string(QEL_EXAMPLES_DIR) + "/bpti.pdb", b = std::string(QEL_EXAMPLES_DIR) + "/1sp1.pdb";
  // The list mixes a carriage return, a blank line and plain newlines. It has to yield three
  // pairs: a with b, b with a, and a with itself.
  writeFile(dir / "pairs.tsv", a + "\t" + b + "\r\n\n" + b + "\t" + a + "\n" + a + "\t" + a + "\n");
  const RunResult one = runProgram({kPairs, "-sw2", "--threads", "1", "--list", dir / "pairs.tsv"});
  // No --threads here, so the program picks its own number, and the output must still match the
  // run on one thread.
  const RunResult many = runProgram({kPairs, "-sw2", "--list", dir / "pairs.tsv"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(many.out, one.out);
  const std::vector<Block> blocks = parseBlocks(one.out);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[1].first, b);
  // The reversed pair must be aligned as listed, not put back into the order of the first pair.
  EXPECT_EQ(blocks[1].out, runProgram({kOvO, "-sw2", b, a}).out);
  EXPECT_EQ(blocks[2].out, runProgram({kOvO, "-sw2", a, a}).out);
}

TEST(QelPairs, WrongCommandLinesPrintUsageAndFail) {
  TempDir dir;
  writeFile(dir / "bad.tsv", "only-one-field\n");
  const std::string a = std::string(QEL_EXAMPLES_DIR) + "/bpti.pdb";
  // In order: no arguments, an unknown method, no source of pairs, a single file for --all, zero
  // threads, a list line with one field, a list that does not exist, and an unknown option.
  const std::vector<std::vector<std::string>> cases = {
      {kPairs},
      {kPairs, "-xx", "--all", a, a},
      {kPairs, "-sw2"},
      {kPairs, "-sw2", "--all", a},
      {kPairs, "-sw2", "--threads", "0", "--all", a, a},
      {kPairs, "-sw2", "--list", dir / "bad.tsv"},
      {kPairs, "-sw2", "--list", dir / "absent.tsv"},
      {kPairs, "-sw2", "--bogus"},
  };
  for (const auto& args : cases) {
    const RunResult run = runProgram(args);
    EXPECT_EQ(run.status, 1) << args.size();
    EXPECT_EQ(run.out, "");
    // Usage goes to standard error after a mistake, but to standard output when asked for with
    // --help below.
    EXPECT_NE(run.err.find("Usage: qelPairs"), std::string::npos);
  }
  const RunResult help = runProgram({kPairs, "--help"});
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(help.out.rfind("Usage: qelPairs", 0), 0u);
  const RunResult version = runProgram({kPairs, "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("qelPairs ", 0), 0u);
}

}  // namespace
