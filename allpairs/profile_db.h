// The qelAvA profile database: reading and checking the file into memory.
#pragma once

#include <cstdint>
#include <cstdio>

// The whole database in memory. index holds the entryCount lengths as read,
// then the entryCount start offsets (in floats) into values.
struct ProfileDb {
  uint32_t dim = 0;
  uint32_t valueCount = 0;
  uint32_t entryCount = 0;
  uint32_t* index = nullptr;  // 2 x entryCount words
  float* values = nullptr;    // valueCount floats
};

inline const uint32_t* entryLengths(const ProfileDb& db) { return db.index; }
inline const uint32_t* entryOffsets(const ProfileDb& db) { return db.index + db.entryCount; }

enum class DbReadStatus {
  Ok,
  ShortHeader,       // fewer than the three header words
  BadDim,            // dim is not 1 or 2
  ShortLengthTable,  // fewer than entryCount lengths
  TooLarge,          // a length or a byte size that does not fit
  SlicesPastValues,  // sum of length x dim exceeds valueCount
  ShortValueBlock,   // fewer than valueCount floats
  OutOfMemory,
};

// One line (without newline) telling what is wrong; empty for Ok.
const char* dbReadMessage(DbReadStatus status);

// Reads header, length table and value block from the current position of
// file and checks them before anything is used. On Ok, db owns two heap
// blocks (release with releaseProfileDb); otherwise db holds none. A
// valueCount larger than the entries need and bytes after the value block
// are accepted.
DbReadStatus readProfileDb(std::FILE* file, ProfileDb& db);

void releaseProfileDb(ProfileDb& db);

// Divides every dimension of every entry by that entry's own mean in it.
void normaliseEntries(ProfileDb& db);
