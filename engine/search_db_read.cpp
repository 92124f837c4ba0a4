/*
 * Loads a database file laid out as two 32-bit counts, 8-byte index records and 8-byte value
 * records into two page-aligned arrays. The counts and the file size are checked before anything
 * is allocated, the index records once they are in memory. The steps share one stream position, so
 * header, indices, values and any trailing bytes for the identity must be read in that order. The
 * caller's record is filled only at the end; earlier exits leave it empty and free what was
 * allocated.
 */
#include "search_db_read.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>

#include <zlib.h>

#include "clUtil.h"
#include "db_file.h"

namespace qel {

namespace {

constexpr const char* kLog = "qel.log";

// Bytes read per call: large enough to stream at disk speed, small enough
// to add nothing to the memory a load needs.
constexpr uint64_t kChunkBytes = uint64_t(4) << 20;
constexpr size_t kPageBytes = 4096;

// Reads exactly bytes bytes, in chunks; false on a short read.
bool readExactly(std::ifstream& in, void* into, uint64_t bytes) {
  char* at = static_cast<char*>(into);
  while (bytes > 0) {
    const uint64_t part = std::min(bytes, kChunkBytes);
    in.read(at, static_cast<std::streamsize>(part));
    // Reading up to the very last byte does not set the end-of-file flag, so a final chunk that
    // fits exactly still passes.
    if (!in.good() || static_cast<uint64_t>(in.gcount()) != part) return false;
    at += part;
    bytes -= part;
  }
  return true;
}

// bytes of page-aligned memory (free releases it); null when unavailable.
void* pageAligned(uint64_t bytes) {
  // Keeps the rounding below from wrapping past the largest size and yielding a tiny block.
  if (bytes > std::numeric_limits<size_t>::max() - kPageBytes) return nullptr;
  // aligned_alloc wants a multiple of the alignment: 5000 bytes become (5000 + 4095) / 4096 * 4096
  // = 8192, while 4096 stays 4096.
  const size_t rounded = (static_cast<size_t>(bytes) + kPageBytes - 1) / kPageBytes * kPageBytes;
  return std::aligned_alloc(kPageBytes, rounded);
}

// Measures by seeking to the end, then goes back, so the caller's next read continues where it
// stood.
uint64_t streamSize(std::ifstream& in) {
  const std::streampos here = in.tellg();
  in.seekg(0, std::ios::end);
  const std::streampos end = in.tellg();
  in.seekg(here);
  return end < 0 ? 0 : static_cast<uint64_t>(end);
}

bool refuse(const char* logLine, const std::string& reason, std::string* why) {
  if (logLine != nullptr) log_message(kLog, logLine);
  if (why != nullptr) *why = reason;
  return false;
}

uint32_t crcOf(uint32_t crc, const void* data, uint64_t size) {
  const Bytef* bytes = static_cast<const Bytef*>(data);
  while (size > 0) {
    // zlib takes a 32-bit length, so larger arrays go through in pieces of at most 1 GiB, each
    // call continuing the checksum of the one before.
    const uInt piece = static_cast<uInt>(std::min<uint64_t>(size, 1u << 30));
    crc = static_cast<uint32_t>(crc32(crc, bytes, piece));
    bytes += piece;
    size -= piece;
  }
  return crc;
}

// Size and crc32 of the whole file: the parts read, then the rest of it.
bool identityOfRead(std::ifstream& in, const uint32_t* header, const void* indices, uint32_t sequenceCount,
                    const void* values, uint32_t valueCount, ServedIdentity* identity) {
  // The records are hashed from memory in file order, so the chained result equals one checksum
  // over the file's bytes.
  uint32_t crc = crcOf(0, header, 8);
  crc = crcOf(crc, indices, 8u * static_cast<uint64_t>(sequenceCount));
  crc = crcOf(crc, values, 8u * static_cast<uint64_t>(valueCount));
  uint64_t size = searchDbBytes(valueCount, sequenceCount);
  char rest[65536];
  // A short last block makes read fail yet still leaves bytes to count: with 70000 trailing bytes
  // the second pass gets 4464 and adds them.
  while (in.read(rest, sizeof rest) || in.gcount() > 0) {
    crc = crcOf(crc, rest, static_cast<uint64_t>(in.gcount()));
    size += static_cast<uint64_t>(in.gcount());
    if (in.eof()) break;
  }
  if (in.bad()) return false;
  *identity = ServedIdentity{size, crc};
  return true;
}

}  // namespace

bool readSearchDb(const char* path, _sequences_buffers* host, std::string* why, ServedIdentity* identity) {
  *host = {0, 0, nullptr, nullptr};
  const std::string name = path != nullptr ? path : "";
  // Cleared so that an error left by an earlier call is not reported as the reason here.
  errno = 0;
  std::ifstream in(name, std::ios::in | std::ios::binary);
  if (in.fail()) {
    const int error = errno;
    return refuse("Error file not found...",
                  "cannot open database " + name + ": " + (error != 0 ? std::strerror(error) : "unreadable"), why);
  }
  log_message(kLog, "DB file found !");

  uint32_t header[2] = {0, 0};
  if (!readExactly(in, header, sizeof header))
    return refuse("Error DB file too short...", "database " + name + " is shorter than its 8-byte header", why);
  const uint32_t valueCount = header[0], sequenceCount = header[1];
  if (valueCount == 0 || sequenceCount == 0)
    return refuse("Error DB file is empty...", "database " + name + " holds no sequences", why);
  // Comparing sizes first keeps a header with huge counts from causing huge allocations for a
  // small file.
  const uint64_t size = streamSize(in), needed = searchDbBytes(valueCount, sequenceCount);
  if (size < needed)
    return refuse("Error DB file too short...",
                  "database " + name + " is too short: " + std::to_string(size) + " bytes, its header announces " +
                      std::to_string(needed),
                  why);
  if (sequenceCount > kMaxSequenceCount)
    return refuse("Error DB holds too many sequences...",
                  "database " + name + " holds too many sequences (" + std::to_string(sequenceCount) + ")", why);

  void* values = pageAligned(8u * static_cast<uint64_t>(valueCount));
  void* indices = pageAligned(8u * static_cast<uint64_t>(sequenceCount));
  if (values == nullptr || indices == nullptr) {
    std::free(values);
    std::free(indices);
    return refuse("Error not enough memory for the DB...",
                  "not enough memory for database " + name + " (" + std::to_string(needed) + " bytes)", why);
  }
  const bool complete = readExactly(in, indices, 8u * static_cast<uint64_t>(sequenceCount)) &&
                        readExactly(in, values, 8u * static_cast<uint64_t>(valueCount));
  // A result equal to sequenceCount means that no record is out of range; after an incomplete read
  // the records are not examined.
  const uint32_t outOfRange =
      complete ? firstRecordOutOfRange(static_cast<const IndexRecord*>(indices), sequenceCount, valueCount) : 0;
  if (!complete || outOfRange != sequenceCount) {
    std::free(values);
    std::free(indices);
    if (!complete) return refuse("Error DB file too short...", "database " + name + " could not be read whole", why);
    return refuse("Error DB index record out of range...",
                  "database " + name + ": index record " + std::to_string(outOfRange) +
                      " reaches past the value records",
                  why);
  }
  if (identity != nullptr && !identityOfRead(in, header, indices, sequenceCount, values, valueCount, identity)) {
    std::free(values);
    std::free(indices);
    return refuse("Error DB file too short...", "database " + name + " could not be read whole", why);
  }
  *host = {valueCount, sequenceCount, values, indices};
  return true;
}

// Drops the reason and the result, so a failed load shows only as zero counts and null arrays,
// besides the log lines.
_sequences_buffers load_DB_from_disk(const char* fileName) {
  _sequences_buffers host;
  readSearchDb(fileName, &host, nullptr);
  return host;
}

}  // namespace qel
