/*
 * Checks the database reader on bytes built in memory, delivered either as a regular file or
 * through a pipe. The cases cover the decoded layout, an empty database, surplus data, truncated
 * input and the normalisation of entries. A successful read is followed by releaseProfileDb, which
 * has to leave both pointers null.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ava_fixtures.h"
#include "db_format.h"
#include "profile_db.h"

namespace {

std::string floatBytes(const std::vector<float>& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(float));
}

DbReadStatus readFile(const std::string& bytes, ProfileDb& db) {
  const std::string path = scratchPath("reader.db");
  writeBytes(path, bytes);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  EXPECT_NE(f, nullptr);
  const DbReadStatus status = readProfileDb(f, db);
  std::fclose(f);
  return status;
}

// The same bytes through a pipe, where the file size is not known up front.
DbReadStatus readPipe(const std::string& bytes, ProfileDb& db) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  // All bytes are written before anything reads, so the input has to fit in the pipe's buffer or
  // the write would block.
  EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  // Closing the write end lets the reader meet end of file.
  close(fds[1]);
  std::FILE* f = fdopen(fds[0], "rb");
  const DbReadStatus status = readProfileDb(f, db);
  std::fclose(f);
  return status;
}

}  // namespace

TEST(ProfileDbReader, ThreeEntriesGiveLengthsOffsetsAndValues) {
  // dim 2; entries of 2, 0 and 3 residues.
  const std::vector<std::vector<float>> profiles{{1, 2, 3, 4}, {}, {5, 6, 7, 8, 9, 10}};
  for (bool viaPipe : {false, true}) {
    ProfileDb db;
    const std::string bytes = encodeProfileDb(2, profiles);
    ASSERT_EQ(viaPipe ? readPipe(bytes, db) : readFile(bytes, db), DbReadStatus::Ok);
    EXPECT_EQ(db.dim, 2u);
    EXPECT_EQ(db.entryCount, 3u);
    EXPECT_EQ(db.valueCount, 10u);
    // The index holds the three lengths 2, 0, 3 and then the three start offsets, counted in
    // floats. Entry 0 takes 2 * 2 = 4 floats, so entry 1 starts at 4, and as it is empty entry 2
    // starts there too.
    EXPECT_EQ(std::vector<uint32_t>(db.index, db.index + 6), (std::vector<uint32_t>{2, 0, 3, 0, 4, 4}));
    EXPECT_EQ(std::vector<float>(db.values, db.values + 10),
              (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    releaseProfileDb(db);
    EXPECT_EQ(db.index, nullptr);
    EXPECT_EQ(db.values, nullptr);
  }
}

TEST(ProfileDbReader, EmptyDatabase) {
  ProfileDb db;
  ASSERT_EQ(readFile(profileDbHead(1, 0, {}), db), DbReadStatus::Ok);
  EXPECT_EQ(db.entryCount, 0u);
  releaseProfileDb(db);
}

TEST(ProfileDbReader, SpareValuesAndTrailingBytesAreAccepted) {
  // valueCount 5 for 3 needed values, then bytes past the value block.
  const std::string bytes = profileDbHead(1, 5, {3}) + floatBytes({1, 2, 3, 4, 5}) + "trailing";
  for (bool viaPipe : {false, true}) {
    ProfileDb db;
    ASSERT_EQ(viaPipe ? readPipe(bytes, db) : readFile(bytes, db), DbReadStatus::Ok);
    EXPECT_EQ(db.valueCount, 5u);
    // The fifth value belongs to no entry, yet it is loaded.
    EXPECT_EQ(db.values[4], 5.0f);
    releaseProfileDb(db);
  }
}

TEST(ProfileDbReader, ShortBlocksAreFoundWithoutAKnownFileSize) {
  const std::string full = encodeProfileDb(1, {{1, 2, 3}, {4, 5}});
  // The header takes 12 bytes, so 11 cut it short. Keeping 16 leaves one of the two 4-byte
  // lengths, and dropping the last byte of the 40 breaks the final float.
  const struct {
    size_t keep;
    DbReadStatus status;
  } cases[] = {{0, DbReadStatus::ShortHeader},
               {11, DbReadStatus::ShortHeader},
               {16, DbReadStatus::ShortLengthTable},
               {full.size() - 1, DbReadStatus::ShortValueBlock}};
  for (const auto& c : cases) {
    ProfileDb db;
    EXPECT_EQ(readPipe(full.substr(0, c.keep), db), c.status) << c.keep;
    // A failed read must leave nothing to release.
    EXPECT_EQ(db.index, nullptr);
    EXPECT_EQ(db.values, nullptr);
  }
}

TEST(ProfileDbReader, NormalisesEachEntryByItsOwnMeans) {
  ProfileDb db;
  ASSERT_EQ(readFile(encodeProfileDb(2, {{1, 10, 3, 30}, {2, 4, 6, 8, 10, 12}}), db), DbReadStatus::Ok);
  // Means are taken per dimension: entry 0 has 2 and 20, so 1, 10, 3, 30 become 0.5, 0.5, 1.5,
  // 1.5. Entry 1 has 6 and 8.
  normaliseEntries(db);
  EXPECT_EQ(std::vector<float>(db.values, db.values + 10),
            (std::vector<float>{0.5f, 0.5f, 1.5f, 1.5f, 2.0f / 6, 4.0f / 8, 1, 1, 10.0f / 6, 12.0f / 8}));
  releaseProfileDb(db);
}
