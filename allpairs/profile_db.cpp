#include "profile_db.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>

#include "divide_by_avg.h"

namespace {

// Bytes from the current position to the end, or -1 when the file is not a
// regular file (its size is then learnt only by reading).
long long bytesLeft(std::FILE* file) {
  struct stat st;
  if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const long position = std::ftell(file);
  if (position < 0) return -1;
  return static_cast<long long>(st.st_size) - position;
}

bool fitsIn(long long left, size_t bytes) {
  return left < 0 || static_cast<unsigned long long>(left) >= bytes;
}

// count x unit in bytes, false when that does not fit in size_t.
bool byteSize(uint64_t count, size_t unit, size_t& bytes) {
  if (count > SIZE_MAX / unit) return false;
  bytes = static_cast<size_t>(count) * unit;
  return true;
}

// malloc that never returns the null pointer for a zero size on success.
void* allocate(size_t bytes) { return std::malloc(bytes > 0 ? bytes : 1); }

DbReadStatus fail(ProfileDb& db, DbReadStatus status) {
  releaseProfileDb(db);
  return status;
}

}  // namespace

const char* dbReadMessage(DbReadStatus status) {
  switch (status) {
    case DbReadStatus::Ok: return "";
    case DbReadStatus::ShortHeader: return "Error, DB file too short for its header";
    case DbReadStatus::BadDim: return "Error, DB dim must be 1 or 2";
    case DbReadStatus::ShortLengthTable: return "Error, DB file too short for its length table";
    case DbReadStatus::TooLarge: return "Error, DB counts too large";
    case DbReadStatus::SlicesPastValues: return "Error, DB entries run past the value block";
    case DbReadStatus::ShortValueBlock: return "Error, DB file too short for its value block";
    case DbReadStatus::OutOfMemory: return "Error, not enough memory";
  }
  return "Error, DB file unreadable";
}

DbReadStatus readProfileDb(std::FILE* file, ProfileDb& db) {
  db = ProfileDb{};
  uint32_t header[3];
  if (std::fread(header, sizeof(uint32_t), 3, file) != 3) return DbReadStatus::ShortHeader;
  db.dim = header[0];
  db.valueCount = header[1];
  db.entryCount = header[2];
  if (db.dim != 1 && db.dim != 2) return fail(db, DbReadStatus::BadDim);

  const uint32_t n = db.entryCount;
  size_t lengthBytes = 0, indexBytes = 0, valueBytes = 0;
  if (!byteSize(n, sizeof(uint32_t), lengthBytes) || !byteSize(2 * uint64_t{n}, sizeof(uint32_t), indexBytes) ||
      !byteSize(db.valueCount, sizeof(float), valueBytes))
    return fail(db, DbReadStatus::TooLarge);

  // A length table longer than the file is refused before it is allocated.
  if (!fitsIn(bytesLeft(file), lengthBytes)) return fail(db, DbReadStatus::ShortLengthTable);
  db.index = static_cast<uint32_t*>(allocate(indexBytes));
  if (!db.index) return fail(db, DbReadStatus::OutOfMemory);
  if (std::fread(db.index, sizeof(uint32_t), n, file) != n) return fail(db, DbReadStatus::ShortLengthTable);

  // Offsets follow from the lengths alone; every slice must lie inside the
  // value block, so the 32-bit offsets and indices never wrap.
  uint32_t* offsets = db.index + n;
  uint64_t total = 0;
  for (uint32_t s = 0; s < n; ++s) {
    const uint32_t length = db.index[s];
    if (length > static_cast<uint32_t>(INT32_MAX)) return fail(db, DbReadStatus::TooLarge);
    offsets[s] = static_cast<uint32_t>(total);
    total += uint64_t{length} * db.dim;
    if (total > db.valueCount) return fail(db, DbReadStatus::SlicesPastValues);
  }

  if (!fitsIn(bytesLeft(file), valueBytes)) return fail(db, DbReadStatus::ShortValueBlock);
  db.values = static_cast<float*>(allocate(valueBytes));
  if (!db.values) return fail(db, DbReadStatus::OutOfMemory);
  if (std::fread(db.values, sizeof(float), db.valueCount, file) != db.valueCount)
    return fail(db, DbReadStatus::ShortValueBlock);
  return DbReadStatus::Ok;
}

void releaseProfileDb(ProfileDb& db) {
  std::free(db.index);
  std::free(db.values);
  db.index = nullptr;
  db.values = nullptr;
}

void normaliseEntries(ProfileDb& db) {
  const uint32_t* lengths = entryLengths(db);
  const uint32_t* offsets = entryOffsets(db);
  for (uint32_t s = 0; s < db.entryCount; ++s) divideByAvg(db.dim, db.values, offsets[s], lengths[s]);
}
