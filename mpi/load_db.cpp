/*
 * Turns a database file into a ProfileDb ready for scoring, and hashes a loaded one so that
 * processes can compare what they read. For the local method a hash taken after loading covers the
 * normalised values, so compare hashes taken with the same method.
 */
#include "load_db.h"

#include <cstdio>
#include <cstring>

int loadAvaDb(const std::string& path, AvaMethod method, ProfileDb& db, std::string& message) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    message = "Error, DB file not found";
    return 2;
  }
  const DbReadStatus status = readProfileDb(file, db);
  std::fclose(file);
  if (status != DbReadStatus::Ok) {
    message = dbReadMessage(status);
    return 2;
  }
  if (method == AvaMethod::Local) normaliseEntries(db);
  return 0;
}

namespace {

uint64_t mix(uint64_t h, const void* data, size_t bytes) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  size_t k = 0;
  // Eight bytes per step, the rest singly: the 12 header bytes make one word and four single
  // steps.
  for (; k + 8 <= bytes; k += 8) {
    uint64_t word;
    std::memcpy(&word, p + k, 8);
    h = (h ^ word) * 0x100000001b3ull;
    h ^= h >> 29;
  }
  for (; k < bytes; ++k) h = (h ^ p[k]) * 0x100000001b3ull;
  return h;
}

}  // namespace

uint64_t dbFingerprint(const ProfileDb& db) {
  uint64_t h = 0xcbf29ce484222325ull;
  const uint32_t header[3] = {db.dim, db.valueCount, db.entryCount};
  h = mix(h, header, sizeof header);
  h = mix(h, db.index, sizeof(uint32_t) * db.entryCount);
  return mix(h, db.values, sizeof(float) * db.valueCount);
}
