/*
 * Turns the letters of all entries, laid end to end, into an inverted index from each word to the
 * residues where it starts. addIndexEntry gathers the letters; buildParts then makes the header,
 * lengths, presence bits, word starts and postings in file order and hands them to a sink, which
 * writes them to a file for writeIndex or into memory for buildIndex. readIndex loads the same
 * layout and checks it. Both ways into memory end in layOutIndex, which derives the lookup tables
 * that the file does not hold.
 */
#include "word_index.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>

#include "profile_letters.h"

namespace {

constexpr char kMagic[8] = {'Q', 'E', 'L', 'I', 'N', 'D', 'X', '1'};
// Postings placed per pass of writeIndex: 256 MB of them at most.
constexpr uint64_t kSlicePostings = uint64_t(64) << 20;
constexpr uint64_t kChunkBytes = uint64_t(4) << 20;

// Calls visit(word, residue) for every word of the letters, in residue order.
template <typename Visit>
void forEachWord(const std::vector<uint8_t>& letters, Visit visit) {
  uint32_t word = 0, valid = 0;
  const uint32_t mask = kWordCount - 1;
  for (size_t r = 0; r < letters.size(); ++r) {
    const uint8_t letter = letters[r];
    // profileLetters starts each non-empty entry with kNoLetter, so this reset keeps words from
    // running across two entries. word itself needs no clearing: visit waits for kWordLength new
    // letters, which by then have pushed the old ones out of the mask.
    if (letter == kNoLetter) {
      valid = 0;
      continue;
    }
    word = ((word << 4) | letter) & mask;
    if (++valid >= kWordLength) visit(word, static_cast<uint32_t>(r + 1 - kWordLength));
  }
}

bool put(FILE* out, const void* data, size_t bytes, std::string* error) {
  // An empty block counts as written, so errno is looked at after a real fwrite alone.
  if (bytes == 0 || std::fwrite(data, 1, bytes, out) == bytes) return true;
  *error = std::string("cannot write the index: ") + std::strerror(errno);
  return false;
}

// Callers name T, which fixes the field's width in the file whatever the type of the value passed.
template <typename T>
void putField(unsigned char* header, size_t at, T value) {
  std::memcpy(header + at, &value, sizeof value);
}

template <typename T>
T field(const unsigned char* header, size_t at) {
  T value;
  std::memcpy(&value, header + at, sizeof value);
  return value;
}

// The fields of a header as written.
IndexHeader headerFields(const unsigned char* header) {
  // These offsets must match the putField calls in buildParts; the first eight bytes are kMagic,
  // which readIndex compares itself.
  IndexHeader h;
  h.letterCount = field<uint32_t>(header, 8);
  h.wordLength = field<uint32_t>(header, 12);
  h.tablesId = field<uint32_t>(header, 16);
  h.entryCount = field<uint32_t>(header, 20);
  h.dbSize = field<uint64_t>(header, 24);
  h.dbCrc32 = field<uint32_t>(header, 32);
  h.residueCount = field<uint32_t>(header, 36);
  h.postingCount = field<uint64_t>(header, 40);
  h.wordsPresent = field<uint32_t>(header, 48);
  return h;
}

bool readChunked(std::ifstream& in, void* into, uint64_t bytes) {
  char* at = static_cast<char*>(into);
  // 10 MB are read as 4, 4 and 2.
  while (bytes > 0) {
    const uint64_t part = std::min(bytes, kChunkBytes);
    if (!in.read(at, static_cast<std::streamsize>(part))) return false;
    at += part;
    bytes -= part;
  }
  return true;
}

}  // namespace

bool addIndexEntry(IndexBuilder* builder, const float* values, uint32_t length) {
  const uint64_t residues = builder->letters.size() + uint64_t(length);
  // Postings and firstResidue number residues in 32 bits. The sum is taken in 64 bits and tested
  // before anything changes, so a refused entry leaves the builder as it was.
  if (residues > std::numeric_limits<uint32_t>::max()) return false;
  const size_t at = builder->letters.size();
  builder->letters.resize(at + length);
  profileLetters(values, length, builder->letters.data() + at);
  builder->lengths.push_back(length);
  return true;
}

namespace {

// The parts of an index in file order, handed to a sink as they are made:
// sink(bytes, count) for each block; false from it stops the build.
template <typename Sink>
bool buildParts(const IndexBuilder& builder, uint64_t dbSize, uint32_t dbCrc32, Sink sink, std::string* error) {
  std::vector<uint32_t> count;
  std::vector<uint64_t> present;
  try {
    count.assign(kWordCount, 0);
    present.assign(kWordCount / 64, 0);
  } catch (const std::bad_alloc&) {
    *error = "not enough memory to build the index";
    return false;
  }
  uint64_t postings = 0;
  forEachWord(builder.letters, [&](uint32_t word, uint32_t) { ++count[word]; });
  uint32_t wordsPresent = 0;
  for (uint32_t w = 0; w < kWordCount; ++w)
    if (count[w] != 0) {
      // Word 70 is bit 6 of present[1].
      present[w >> 6] |= uint64_t(1) << (w & 63);
      ++wordsPresent;
      postings += count[w];
    }
  // count becomes the first posting of each word (of every word, present or not).
  uint32_t running = 0;
  // Counts 3, 0, 2 become starts 0, 3, 3. running cannot overflow: a residue starts at most one
  // word, and addIndexEntry keeps the residues within 32 bits.
  for (uint32_t w = 0; w < kWordCount; ++w) {
    const uint32_t here = count[w];
    count[w] = running;
    running += here;
  }

  unsigned char header[kIndexHeaderBytes] = {};
  std::memcpy(header, kMagic, sizeof kMagic);
  putField<uint32_t>(header, 8, kLetterCount);
  putField<uint32_t>(header, 12, kWordLength);
  putField<uint32_t>(header, 16, letterTablesId());
  putField<uint32_t>(header, 20, static_cast<uint32_t>(builder.lengths.size()));
  putField<uint64_t>(header, 24, dbSize);
  putField<uint32_t>(header, 32, dbCrc32);
  putField<uint32_t>(header, 36, static_cast<uint32_t>(builder.letters.size()));
  putField<uint64_t>(header, 40, postings);
  putField<uint32_t>(header, 48, wordsPresent);
  if (!sink(header, sizeof header) || !sink(builder.lengths.data(), builder.lengths.size() * 4) ||
      !sink(present.data(), present.size() * 8))
    return false;

  std::vector<uint32_t> first;
  first.reserve(size_t(wordsPresent) + 1);
  for (uint32_t w = 0; w < kWordCount; ++w)
    if (present[w >> 6] >> (w & 63) & 1) first.push_back(count[w]);
  // The closing total gives the last word present an end too: the starts 0, 3, 3 above, with 5
  // postings, are stored as 0, 3, 5, the absent word skipped.
  first.push_back(static_cast<uint32_t>(postings));
  if (!sink(first.data(), first.size() * 4)) return false;
  std::vector<uint32_t>().swap(first);

  // Slices of whole words, each placed by one pass over the letters.
  std::vector<uint32_t> slice;
  for (uint32_t from = 0; from < kWordCount;) {
    // A slice takes at least the word it starts at, so the loop always moves on, and it ends
    // between words, never within one.
    uint32_t to = from;
    while (to < kWordCount && (to == from || uint64_t(count[to]) - count[from] < kSlicePostings)) ++to;
    const uint32_t base = count[from];
    const uint32_t end = to < kWordCount ? count[to] : static_cast<uint32_t>(postings);
    try {
      slice.assign(end - base, 0);
    } catch (const std::bad_alloc&) {
      *error = "not enough memory to build the index";
      return false;
    }
    // next holds the place of each word's next posting, counted over the whole index; base makes
    // it relative to the slice. As forEachWord goes in residue order, each word's postings come
    // out ascending, which the binary search in prefilterScores relies on.
    std::vector<uint32_t> next(count.begin() + from, count.begin() + to);
    forEachWord(builder.letters, [&](uint32_t word, uint32_t residue) {
      if (word >= from && word < to) slice[next[word - from]++ - base] = residue;
    });
    if (!sink(slice.data(), slice.size() * 4)) return false;
    from = to;
  }
  return true;
}

}  // namespace

bool writeIndex(const IndexBuilder& builder, uint64_t dbSize, uint32_t dbCrc32, FILE* out, std::string* error) {
  const auto toFile = [&](const void* data, size_t bytes) { return put(out, data, bytes, error); };
  if (!buildParts(builder, dbSize, dbCrc32, toFile, error)) return false;
  // fwrite may have only buffered the data, so a full disk can show up here first. The file stays
  // open for the caller.
  if (std::fflush(out) != 0) {
    *error = std::string("cannot write the index: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool buildIndex(const IndexBuilder& builder, WordIndex* index, std::string* error) {
  *index = {};
  // Counts the sink's calls: the cases below depend on the order in which buildParts hands out its
  // blocks. The postings come last, in one or more slices, so the default case appends.
  int part = 0;
  const auto toMemory = [&](const void* data, size_t bytes) {
    const auto* from = static_cast<const unsigned char*>(data);
    try {
      switch (part++) {
        case 0:
          index->header = headerFields(from);
          break;
        case 1:
          index->lengths.assign(builder.lengths.begin(), builder.lengths.end());
          break;
        case 2:
          index->present.resize(bytes / 8);
          std::memcpy(index->present.data(), data, bytes);
          break;
        case 3:
          index->first.resize(bytes / 4);
          std::memcpy(index->first.data(), data, bytes);
          break;
        default:
          index->postings.insert(index->postings.end(), reinterpret_cast<const uint32_t*>(from),
                                 reinterpret_cast<const uint32_t*>(from + bytes));
      }
    } catch (const std::bad_alloc&) {
      *error = "not enough memory to build the index";
      return false;
    }
    return true;
  };
  if (!buildParts(builder, 0, 0, toMemory, error)) return false;
  layOutIndex(index);
  return true;
}

void layOutIndex(WordIndex* index) {
  // rank[k] is the number of words present before the 64 of present[k]; adding the set bits below
  // a word's own gives its place in first.
  index->rank.assign(index->present.size(), 0);
  uint32_t running = 0;
  for (size_t k = 0; k < index->present.size(); ++k) {
    index->rank[k] = running;
    running += static_cast<uint32_t>(__builtin_popcountll(index->present[k]));
  }
  const size_t entries = index->lengths.size();
  index->firstResidue.assign(entries + 1, 0);
  // Lengths 3 and 5 give 0, 3, 8: entry t covers firstResidue[t] up to, not including,
  // firstResidue[t + 1].
  for (size_t t = 0; t < entries; ++t) index->firstResidue[t + 1] = index->firstResidue[t] + index->lengths[t];
  const uint32_t residues = index->firstResidue[entries];
  index->blockEntry.assign(size_t(residues >> 8) + 1, 0);
  uint32_t t = 0;
  for (size_t b = 0; b < index->blockEntry.size(); ++b) {
    // blockEntry[b] is the entry holding residue 256 b, from which a search for any residue of the
    // block can start. With entries starting at 0 and 300 and 600 residues, blocks 0, 1, 2 give 0,
    // 0, 1. t only moves forward, since blocks ascend.
    const uint64_t r = uint64_t(b) << 8;
    while (t + 1 < entries && index->firstResidue[t + 1] <= r) ++t;
    index->blockEntry[b] = t;
  }
}

bool readIndex(const std::string& path, WordIndex* index, std::string* error) {
  *index = {};
  // Cleared so that the message below cannot report an older error.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open index " + path + ": " + (errno != 0 ? std::strerror(errno) : "unreadable");
    return false;
  }
  unsigned char header[kIndexHeaderBytes];
  if (!in.read(reinterpret_cast<char*>(header), sizeof header) || std::memcmp(header, kMagic, sizeof kMagic) != 0) {
    *error = path + " is not a prefilter index";
    return false;
  }
  index->header = headerFields(header);
  const IndexHeader& h = index->header;
  if (h.letterCount != kLetterCount || h.wordLength != kWordLength || h.tablesId != letterTablesId()) {
    *error = path + " was made with other letters or words than this program's (rebuild it with qelMkDB --index)";
    return false;
  }
  // Checked before the sizes are used: with these bounds the 64-bit sum for needed cannot wrap.
  if (h.postingCount > h.residueCount || h.wordsPresent > kWordCount) {
    *error = path + " is corrupt (counts out of range)";
    return false;
  }
  in.seekg(0, std::ios::end);
  const uint64_t size = static_cast<uint64_t>(in.tellg());
  const uint64_t needed = kIndexHeaderBytes + 4 * uint64_t(h.entryCount) + kWordCount / 8 +
                          4 * (uint64_t(h.wordsPresent) + 1) + 4 * h.postingCount;
  // An exact match is required before allocating, so the arrays are never larger than the file
  // itself.
  if (size != needed) {
    *error = path + " has " + std::to_string(size) + " bytes, its header announces " + std::to_string(needed);
    return false;
  }
  in.seekg(kIndexHeaderBytes);
  try {
    index->lengths.resize(h.entryCount);
    index->present.resize(kWordCount / 64);
    index->first.resize(size_t(h.wordsPresent) + 1);
    index->postings.resize(h.postingCount);
  } catch (const std::bad_alloc&) {
    *error = "not enough memory for index " + path;
    return false;
  }
  if (!readChunked(in, index->lengths.data(), index->lengths.size() * 4) ||
      !readChunked(in, index->present.data(), kWordCount / 8) ||
      !readChunked(in, index->first.data(), index->first.size() * 4) ||
      !readChunked(in, index->postings.data(), index->postings.size() * 4)) {
    *error = "cannot read index " + path + " whole";
    return false;
  }
  uint64_t residues = 0;
  for (uint32_t length : index->lengths) residues += length;
  // Must come before layOutIndex, which adds the same lengths up in 32 bits.
  if (h.entryCount == 0 || residues != h.residueCount) {
    *error = path + " is corrupt (entry lengths do not add up)";
    return false;
  }
  layOutIndex(index);
  // Every word's range must lie in the postings, in order, and every
  // posting must name a residue.
  uint32_t wordsSeen = index->rank.back() + static_cast<uint32_t>(__builtin_popcountll(index->present.back()));
  bool sound = wordsSeen == h.wordsPresent && index->first.front() == 0 && index->first.back() == h.postingCount;
  for (size_t k = 1; sound && k < index->first.size(); ++k) sound = index->first[k - 1] <= index->first[k];
  for (size_t k = 0; sound && k < index->postings.size(); ++k) sound = index->postings[k] < h.residueCount;
  if (!sound) {
    *error = path + " is corrupt (word ranges or postings out of range)";
    return false;
  }
  return true;
}
