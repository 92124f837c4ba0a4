/*
 * Streams a search database through a reader that keeps a running checksum, and hands each entry's
 * values to the index builder. The header counts and index records are checked before values are
 * read. Records that lie back to back are read one entry at a time; any other layout loads all
 * values first. Both ways add entries in record order and pass the file's bytes through the
 * checksum once, in file order. A failure during the values can leave earlier entries in the
 * builder.
 */
#include "db_file_letters.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <new>
#include <vector>

namespace {

// zlib takes a uInt length, so a 64-bit byte count has to be split into parts.
constexpr uint64_t kChunkBytes = uint64_t(4) << 20;

struct Reader {
  std::ifstream in;
  uLong crc = crc32(0, Z_NULL, 0);
  bool read(void* into, uint64_t bytes) {
    char* at = static_cast<char*>(into);
    while (bytes > 0) {
      const uint64_t part = std::min(bytes, kChunkBytes);
      if (!in.read(at, static_cast<std::streamsize>(part))) return false;
      crc = crc32(crc, reinterpret_cast<const Bytef*>(at), static_cast<uInt>(part));
      at += part;
      bytes -= part;
    }
    return true;
  }
};

}  // namespace

bool addDbFileEntries(const std::string& path, IndexBuilder* builder, uint64_t* size, uint32_t* crc32Out,
                      std::string* error) {
  Reader r;
  // Cleared so that a failed open does not report the reason of some earlier call.
  errno = 0;
  r.in.open(path, std::ios::binary);
  if (!r.in) {
    *error = "cannot open database " + path + ": " + (errno != 0 ? std::strerror(errno) : "unreadable");
    return false;
  }
  r.in.seekg(0, std::ios::end);
  *size = static_cast<uint64_t>(r.in.tellg());
  r.in.seekg(0);
  uint32_t counts[2] = {0, 0};
  if (!r.read(counts, 8)) {
    *error = "database " + path + " is shorter than its 8-byte header";
    return false;
  }
  const uint32_t valueCount = counts[0], sequenceCount = counts[1];
  if (valueCount == 0 || sequenceCount == 0) {
    *error = "database " + path + " holds no sequences";
    return false;
  }
  // Summed in 64 bits, as two large 32-bit counts could wrap. With 3 values and 2 records the file
  // needs 8 + 8 x 5 = 48 bytes; more is accepted.
  if (*size < 8 + 8 * (uint64_t(valueCount) + sequenceCount)) {
    *error = "database " + path + " is too short for the counts of its header";
    return false;
  }
  std::vector<uint32_t> records;
  try {
    records.resize(2 * size_t(sequenceCount));
  } catch (const std::bad_alloc&) {
    *error = "not enough memory for the records of " + path;
    return false;
  }
  if (!r.read(records.data(), 8 * uint64_t(sequenceCount))) {
    *error = "cannot read database " + path;
    return false;
  }
  bool inOrder = true;
  uint64_t next = 0;
  for (uint32_t k = 0; k < sequenceCount; ++k) {
    const uint64_t start = records[2 * k], length = records[2 * k + 1];
    if (start + length > valueCount) {
      *error = "database " + path + ": index record " + std::to_string(k) + " reaches past the value records";
      return false;
    }
    // Records (0,5), (5,3) keep this true; (0,5), (6,3) leave a gap and clear it, as an overlap or
    // a swapped order does.
    inOrder = inOrder && start == next;
    next = start + length;
  }
  std::vector<float> values;
  if (inOrder) {
    // Entries back to back (as qelMkDB writes them): one at a time.
    for (uint32_t k = 0; k < sequenceCount; ++k) {
      const uint32_t length = records[2 * k + 1];
      values.resize(2 * size_t(length));
      if (!r.read(values.data(), 8 * uint64_t(length))) {
        *error = "cannot read database " + path;
        return false;
      }
      if (!addIndexEntry(builder, values.data(), length)) {
        *error = "database " + path + " has too many residues for the index's 32-bit residue numbers";
        return false;
      }
    }
    // Values behind the last entry belong to no entry, but the checksum needs them. The record
    // check keeps next within valueCount, so the difference cannot wrap.
    values.resize(2 * size_t(valueCount - next));
  } else {
    try {
      values.resize(2 * size_t(valueCount));
    } catch (const std::bad_alloc&) {
      *error = "not enough memory for the values of " + path;
      return false;
    }
  }
  if (!r.read(values.data(), 4 * uint64_t(values.size()))) {
    *error = "cannot read database " + path;
    return false;
  }
  if (!inOrder)
    for (uint32_t k = 0; k < sequenceCount; ++k)
      if (!addIndexEntry(builder, values.data() + 2 * size_t(records[2 * k]), records[2 * k + 1])) {
        *error = "database " + path + " has too many residues for the index's 32-bit residue numbers";
        return false;
      }
  // Trailing bytes count for the file's identity.
  std::vector<char> tail(1 << 16);
  // The last, partly filled read fails yet has a count above 0, so its bytes are still included;
  // the read after it counts 0 and ends the loop.
  while (r.in.read(tail.data(), static_cast<std::streamsize>(tail.size())) || r.in.gcount() > 0)
    r.crc = crc32(r.crc, reinterpret_cast<const Bytef*>(tail.data()), static_cast<uInt>(r.in.gcount()));
  *crc32Out = static_cast<uint32_t>(r.crc);
  return true;
}
