// The names file as qelWeb reads it, and the identity line qelMkDB ends it with.
#include <cmath>

#include <gtest/gtest.h>

#include "db_identity.h"
#include "names_catalog.h"
#include "search_scores.h"
#include "tool_test_support.h"

namespace {

// In the file the second name holds a backslash followed by t and a doubled backslash; reading
// turns them into a real tab and one backslash. The identity line gives no entry, so two entries
// remain of three lines.
TEST(NamesCatalog, ReadsTwoAndThreeColumnsAndTheIdentityLine) {
  TempDir dir;
  writeFile(dir / "db.names", "/a/x.pdb\t12\nrel/b\\tc\\\\d.pdb\t30\tB\n#qel-db\tsize=2128\tcrc32=95b0503f\n");
  NamesCatalog catalog;
  std::string error;
  ASSERT_TRUE(readNamesCatalog(dir / "db.names", catalog, error)) << error;
  ASSERT_EQ(catalog.entries.size(), 2u);
  EXPECT_EQ(catalog.entries[0].name, "/a/x.pdb");
  EXPECT_EQ(catalog.entries[0].residues, 12u);
  EXPECT_EQ(catalog.entries[0].chain, "");
  EXPECT_EQ(catalog.entries[1].name, "rel/b\tc\\d.pdb");
  EXPECT_EQ(catalog.entries[1].chain, "B");
  EXPECT_TRUE(catalog.hasIdentity);
  EXPECT_EQ(catalog.identity.size, 2128u);
  EXPECT_EQ(catalog.identity.crc32, 0x95b0503fu);
  // An absolute name ignores the root; a relative one is joined to it.
  EXPECT_EQ(entryPath(catalog.entries[0], catalog, "/root"), "/a/x.pdb");
  EXPECT_EQ(entryPath(catalog.entries[1], catalog, "/root"), "/root/rel/b\tc\\d.pdb");
  // Without a root: from the names file's folder.
  EXPECT_EQ(entryPath(catalog.entries[1], catalog, ""), dir / "rel/b\tc\\d.pdb");
}

TEST(NamesCatalog, MalformedLinesAreRefused) {
  struct Case {
    const char* text;
    const char* message;
  };
  for (const Case& c : {Case{"a.pdb\n", "line 1 is not"}, Case{"a.pdb\t12\nb.pdb\tten\n", "line 2 is not"},
                        Case{"a.pdb\t\n", "line 1"}, Case{"a.pdb\t1\n#qel-db\tsize=1\tcrc32=00000000\nb\t2\n", "line 2 is not"}}) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    writeFile(dir / "db.names", c.text);
    NamesCatalog catalog;
    std::string error;
    EXPECT_FALSE(readNamesCatalog(dir / "db.names", catalog, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

// Upper-case digits, an empty or negative size, seven or nine hex digits, missing labels and a
// leading character are all refused.
TEST(DbIdentity, OnlyTheExactLineIsAnIdentity) {
  DbIdentity identity;
  EXPECT_TRUE(parseIdentityLine("#qel-db\tsize=0\tcrc32=ffffffff", identity));
  EXPECT_EQ(identity.crc32, 0xffffffffu);
  for (const char* line : {"#qel-db\tsize=12\tcrc32=FFFFFFFF", "#qel-db\tsize=\tcrc32=00000000",
                           "#qel-db\tsize=12\tcrc32=0000000", "#qel-db\t12\t00000000", "#qel-db\tsize=-1\tcrc32=00000000",
                           "#qel-db\tsize=1\tcrc32=000000001", "x#qel-db\tsize=1\tcrc32=00000000"}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(parseIdentityLine(line, identity));
  }
  // The size needs more than 32 bits and the CRC starts with a zero digit, so the round trip fails
  // if either is cut short.
  const DbIdentity written{123456789012ull, 0x0badf00du};
  std::string line = identityLine(written);
  ASSERT_EQ(line.back(), '\n');
  line.pop_back();
  ASSERT_TRUE(parseIdentityLine(line, identity));
  EXPECT_TRUE(identity == written);
}

// The body's CRC is started from 0 on its own and joined to the head's using the body's length;
// the result must equal one pass over all 100010 bytes.
TEST(DbIdentity, HeadAndBodyCrcIsTheWholeFilesCrc) {
  TempDir dir;
  const std::string head = "head bytes", body(100000, '\x7f');
  writeFile(dir / "db", head + body);
  DbIdentity file;
  std::string error;
  ASSERT_TRUE(identityOfFile(dir / "db", file, error)) << error;
  EXPECT_EQ(file.size, head.size() + body.size());
  EXPECT_EQ(crcOfHeadAndBody(head, extendCrc(0, body.data(), body.size()), body.size()), file.crc32);
}

TEST(SearchScores, NormalisedScoreAndHistogramEdges) {
  // The score is divided by sqrt((58-1)*(58-1)) = 57, giving exactly 1. A length of 1 or 0 gives 0
  // instead of a division by zero or a root of a negative number.
  EXPECT_EQ(normalisedScore(57.0f, 58, 58), 1.0f);
  EXPECT_EQ(normalisedScore(5.0f, 1, 58), 0.0f);
  EXPECT_EQ(normalisedScore(5.0f, 58, 0), 0.0f);
  EXPECT_EQ(normalisedScore(8.079359f, 58, 99), 8.079359f / std::sqrt(57.0f * 98.0f));
  // Equal scores span no range, so both land in the first bin.
  const ScoreHistogram same = scoreHistogram({2.0f, 2.0f}, 4);
  EXPECT_EQ(same.counts, (std::vector<uint32_t>{2, 0, 0, 0}));
  // Over 0 to 1 in two bins, 0.5 opens the second and the maximum 1.0 stays in it; minus infinity
  // is not counted.
  const ScoreHistogram spread = scoreHistogram({0.0f, 1.0f, 0.5f, -INFINITY}, 2);
  EXPECT_EQ(spread.counts, (std::vector<uint32_t>{1, 2}));
  EXPECT_TRUE(scoreHistogram({}, 3).counts.empty());
  // Widening 0.1f directly would give about 0.1000000015, not the double 0.1.
  EXPECT_EQ(shortestDecimal(0.1f), 0.1);
  EXPECT_EQ(static_cast<float>(shortestDecimal(1.25e-5f)), 1.25e-5f);
}

}  // namespace
