// The word index: every word start listed once, under its word, in residue
// order; the file read back as written; files that are no such index
// refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "index_fixtures.h"
#include "profile_letters.h"
#include "scratch_dir.h"
#include "word_index.h"

namespace {

// Brute force: every word start of every member, by word.
std::map<uint32_t, std::vector<uint32_t>> wordStarts(const FixtureDb& db) {
  std::map<uint32_t, std::vector<uint32_t>> starts;
  // Postings number residues through the whole database, not within a member. After members of 3
  // and 6 residues the next one begins at residue 9, and its first word start is listed as 10.
  uint32_t residue = 0;
  for (const std::vector<float>& m : db.members) {
    const uint32_t n = uint32_t(m.size() / 2);
    std::vector<uint8_t> letters(n);
    profileLetters(m.data(), n, letters.data());
    // Starts run from 1, as residue 0 begins no word, up to the last place where kWordLength
    // letters still fit. For a member that is too short the loop does not run at all, yet its
    // residues still count below.
    for (uint32_t i = 1; i + kWordLength <= n; ++i) {
      uint32_t word = 0;
      // Four bits per letter, the earliest letter highest: letters 1, 2, 3 would pack to 0x123.
      for (uint32_t k = 0; k < kWordLength; ++k) word = (word << 4) | letters[i + k];
      starts[word].push_back(residue + i);
    }
    residue += n;
  }
  return starts;
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
  // The temporary stream is closed at the end of the statement, so the file is complete before a
  // test reads it.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Lengths around the word length: members too short for any word, exactly
// one word, and longer ones.
const std::vector<uint32_t> kLengths = {3, 6, 7, 8, 40, 150, 1, 300};

TEST(WordIndex, ListsEveryWordStartOnceInResidueOrder) {
  const FixtureDb db = fixtureDb(24, kLengths, 7);
  WordIndex index;
  std::string error;
  ASSERT_TRUE(buildIndex(db.builder, &index, &error)) << error;
  const auto expected = wordStarts(db);
  uint64_t total = 0;
  for (const auto& [word, starts] : expected) {
    const uint32_t *begin, *end;
    wordPostings(index, word, &begin, &end);
    // Vector equality also fixes the order and excludes duplicates, because wordStarts() collects
    // the starts in rising residue order.
    EXPECT_EQ(std::vector<uint32_t>(begin, end), starts) << "word " << word;
    total += starts.size();
  }
  // The loop visits only words that do occur. The two totals catch postings filed under any other
  // word.
  EXPECT_EQ(index.header.postingCount, total);
  EXPECT_EQ(index.header.wordsPresent, expected.size());
  // A word that never starts anywhere has no postings.
  for (uint32_t word : {0u, kWordCount - 1, 12345u})
    if (!expected.count(word)) {
      const uint32_t *begin, *end;
      wordPostings(index, word, &begin, &end);
      EXPECT_EQ(begin, end);
    }
  // Every residue maps back to its member.
  uint32_t residue = 0;
  // residue runs on across members, so the check crosses each boundary between entries, including
  // those around members of one or three residues.
  for (uint32_t t = 0; t < db.members.size(); ++t)
    for (uint32_t i = 0; i < db.members[t].size() / 2; ++i) EXPECT_EQ(entryOfResidue(index, residue++), t);
}

TEST(WordIndex, FileReadsBackAsBuiltAndNamesItsDatabase) {
  ScratchDir dir("qel-word-index");
  const FixtureDb db = fixtureDb(40, kLengths, 11);
  FILE* out = std::fopen("db.idx", "wb");
  std::string error;
  // Size and crc32 are recorded as given and no database file is needed here. Arbitrary values
  // will do, provided they come back unchanged.
  ASSERT_TRUE(writeIndex(db.builder, 123456789, 0xCAFEF00Du, out, &error)) << error;
  // Closing flushes the buffered bytes, and readIndex() below opens the file by its name.
  std::fclose(out);
  WordIndex built, read;
  ASSERT_TRUE(buildIndex(db.builder, &built, &error)) << error;
  ASSERT_TRUE(readIndex("db.idx", &read, &error)) << error;
  EXPECT_EQ(read.header.dbSize, 123456789u);
  EXPECT_EQ(read.header.dbCrc32, 0xCAFEF00Du);
  EXPECT_EQ(read.header.entryCount, 40u);
  EXPECT_EQ(read.lengths, built.lengths);
  EXPECT_EQ(read.present, built.present);
  EXPECT_EQ(read.first, built.first);
  EXPECT_EQ(read.postings, built.postings);
  EXPECT_EQ(read.blockEntry, built.blockEntry);
}

TEST(WordIndex, RefusesFilesThatAreNoIndexOfTheseLetters) {
  ScratchDir dir("qel-word-index");
  const FixtureDb db = fixtureDb(12, kLengths, 3);
  FILE* out = std::fopen("good.idx", "wb");
  std::string error;
  ASSERT_TRUE(writeIndex(db.builder, 1, 2, out, &error)) << error;
  std::fclose(out);
  const std::string good = fileBytes("good.idx");
  // Returns a copy of the good file with four bytes overwritten at the given offset, so each case
  // differs from a valid index in one field and good stays intact.
  const auto patched = [&](size_t at, uint32_t value) {
    std::string bytes = good;
    std::memcpy(&bytes[at], &value, 4);
    return bytes;
  };
  std::string badPosting = good;
  // The last four bytes of the file are a posting, and this value lies far beyond the residue
  // count of twelve short members.
  const uint32_t beyond = 0xFFFFFFF0u;
  std::memcpy(&badPosting[badPosting.size() - 4], &beyond, 4);
  struct Case {
    const char* name;
    std::string bytes;
    const char* says;
  };
  // The database case gives its length explicitly because a plain literal would end at the first
  // zero byte: 8 bytes and 56 zeros make 64.
  const Case cases[] = {
      {"empty", "", "not a prefilter index"},
      {"a database", std::string("\x03\x00\x00\x00\x02\x00\x00\x00", 8) + std::string(56, '\0'), "not a prefilter index"},
      {"other letters", patched(16, 0x12345678u), "other letters"},
      {"other word length", patched(12, 5), "other letters"},
      {"cut short", good.substr(0, good.size() - 4), "header announces"},
      {"longer", good + "x", "header announces"},
      {"posting beyond the residues", badPosting, "corrupt"},
      {"lengths that do not add up", patched(36, 7), "corrupt"},
  };
  for (const Case& c : cases) {
    writeBytes("bad.idx", c.bytes);
    WordIndex index;
    EXPECT_FALSE(readIndex("bad.idx", &index, &error)) << c.name;
    // The message is checked as well, so that a file refused for an unrelated reason does not pass
    // its case.
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
  }
  WordIndex index;
  EXPECT_FALSE(readIndex("missing.idx", &index, &error));
  EXPECT_NE(error.find("cannot open index missing.idx"), std::string::npos) << error;
}

}  // namespace
