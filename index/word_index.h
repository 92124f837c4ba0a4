// The prefilter's index: for every word (kWordLength consecutive letters,
// index/profile_letters.h) the residues of the database where it starts.
// Residues are numbered through the entries in database order (entry t's
// residue i is the sum of the lengths of entries 0 .. t-1, plus i).
//
// File "DB.idx" beside the database "DB" (native byte order, little-endian):
//   offset 0   8 bytes  "QELINDX1"
//          8   u32      letter count (16)        12  u32  word length (6)
//         16   u32      letter tables id          20  u32  entry count
//         24   u64      size of the database file 32  u32  its crc32
//         36   u32      residues of all entries   40  u64  posting count P
//         48   u32      words that occur W        52  12 bytes of 0
//         64   u32 residues of each entry, in database order
//         ...  bitmap of the words that occur: 16^6 bits, bit w of byte w / 8
//              at position w % 8
//         ...  u32 first posting of each word that occurs, in word order,
//              then P (W + 1 values)
//         ...  u32 postings: the residue numbers, word by word, increasing
//              within a word
// A word starts at residue i >= 1 of an entry when i + kWordLength <= its
// length (residue 0 has no letter).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline constexpr uint32_t kWordLength = 6;
inline constexpr uint32_t kWordCount = 1u << (4 * kWordLength);
inline constexpr uint64_t kIndexHeaderBytes = 64;

// What an index was built from: its database and its letters.
struct IndexHeader {
  uint32_t letterCount = 0;
  uint32_t wordLength = 0;
  uint32_t tablesId = 0;
  uint32_t entryCount = 0;
  uint64_t dbSize = 0;
  uint32_t dbCrc32 = 0;
  uint32_t residueCount = 0;
  uint64_t postingCount = 0;
  uint32_t wordsPresent = 0;
};

// An index in memory.
struct WordIndex {
  IndexHeader header;
  std::vector<uint32_t> lengths;   // entryCount
  std::vector<uint32_t> firstResidue;  // entryCount + 1: residue number of each entry's residue 0
  std::vector<uint32_t> blockEntry;    // per 256 residues: the entry holding the block's first residue
  std::vector<uint64_t> present;   // kWordCount bits
  std::vector<uint32_t> rank;      // per 64-bit word of present: words present before it
  std::vector<uint32_t> first;     // wordsPresent + 1
  std::vector<uint32_t> postings;  // postingCount
};

// The postings of word w: [*begin, *end).
inline void wordPostings(const WordIndex& index, uint32_t w, const uint32_t** begin, const uint32_t** end) {
  const uint64_t bits = index.present[w >> 6];
  const uint64_t bit = uint64_t(1) << (w & 63);
  if ((bits & bit) == 0) {
    *begin = *end = nullptr;
    return;
  }
  const uint32_t slot = index.rank[w >> 6] + static_cast<uint32_t>(__builtin_popcountll(bits & (bit - 1)));
  *begin = index.postings.data() + index.first[slot];
  *end = index.postings.data() + index.first[slot + 1];
}

// Letters of a database's entries, gathered entry by entry as they are
// written, then turned into an index.
struct IndexBuilder {
  std::vector<uint8_t> letters;   // every entry's letters, back to back, kNoLetter at each entry's residue 0
  std::vector<uint32_t> lengths;  // residues of each entry
};

// Appends one entry (length residues, two normalised profile values each).
// False when the residues of all entries would not fit 32-bit numbers.
bool addIndexEntry(IndexBuilder* builder, const float* values, uint32_t length);

// Writes the index of the entries added so far, for the database of the
// given size and crc32, to out (at its current position). Works through
// the postings in slices, so it needs about five bytes per residue. False
// with *error on a failed write or allocation.
bool writeIndex(const IndexBuilder& builder, uint64_t dbSize, uint32_t dbCrc32, FILE* out, std::string* error);

// Reads an index file whole (in chunks). False, with *error naming the
// problem, when it is missing, short, not an index, or made with other
// letters.
bool readIndex(const std::string& path, WordIndex* index, std::string* error);

// Fills the rank, firstResidue and blockEntry tables from the bitmap and
// the lengths (readIndex does it).
void layOutIndex(WordIndex* index);

// The entry holding residue number r.
inline uint32_t entryOfResidue(const WordIndex& index, uint32_t r) {
  uint32_t t = index.blockEntry[r >> 8];
  while (index.firstResidue[t + 1] <= r) ++t;
  return t;
}

// The index of the entries of builder, in memory (for searches in process).
bool buildIndex(const IndexBuilder& builder, WordIndex* index, std::string* error);
