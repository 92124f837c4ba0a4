// loadPDB: the structure reader's chain as qelOvO's record, with its profile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include "load_pdb.h"
#include "pairwise_test_support.h"

namespace {

// Checks the record loadPDB returns for a readable file, whose arrays the caller releases with
// std::free, and for paths that yield no chain.
TEST(LoadPDB, FileWithCarriageReturnsGivesChainAndProfile) {
  ScratchDir dir;
  std::string text;
  for (int k = 0; k < 5; ++k) text += caLine("GLY", k + 1, 3.8f * k, 0, 0) + "\r\n";
  const std::string path = dir.write("crlf.pdb", text);
  const float widths[2] = {5.0f, 14.5f};
  _seq seq = loadPDB(path.c_str(), 2, widths);
  ASSERT_EQ(seq.length, 5u);
  EXPECT_EQ(seq.residues, "GGGGG");
  // Residue 4 sits at 3.8 * 4 = 15.2, so a carriage return has not disturbed the coordinates.
  EXPECT_EQ(seq.coords[4].x, 15.2f);
  EXPECT_GT(seq.values[0], 0.0f);
  std::free(seq.values);
  std::free(seq.coords);
}

// The reader reports on standard output, so the message is captured there. Both cases return
// length 0 with null arrays, which leaves the caller nothing to free.
TEST(LoadPDB, MissingFileOrDirectoryGivesEmptyRecord) {
  ScratchDir dir;
  const float widths[1] = {6.1f};
  const std::pair<std::string, std::string> cases[] = {
      {dir.path + "/absent.pdb", "Error, PDB file not found\n"},
      {dir.path, "Error, PDB file could not be read\n"},
  };
  for (const auto& [path, message] : cases) {
    testing::internal::CaptureStdout();
    _seq seq = loadPDB(path.c_str(), 1, widths);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), message);
    EXPECT_EQ(seq.length, 0u) << path;
    EXPECT_EQ(seq.values, nullptr);
    EXPECT_EQ(seq.coords, nullptr);
    EXPECT_TRUE(seq.residues.empty());
  }
}

}  // namespace
