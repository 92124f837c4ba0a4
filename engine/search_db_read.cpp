#include "search_db_read.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>

#include "clUtil.h"
#include "db_file.h"

#include <vector>

namespace qel {

namespace {

constexpr const char* kLog = "qel.log";

// Bytes read per call: large enough to stream at disk speed, small enough
// to add nothing to the memory a load needs.
constexpr uint64_t kChunkBytes = uint64_t(4) << 20;
constexpr size_t kPageBytes = 4096;

uint32_t extendCrc32(uint32_t crc, const void* data, uint64_t size) {
  const Bytef* bytes = static_cast<const Bytef*>(data);
  while (size > 0) {
    const uInt part = static_cast<uInt>(std::min<uint64_t>(size, std::numeric_limits<uInt>::max()));
    crc = static_cast<uint32_t>(crc32(crc, bytes, part));
    bytes += part;
    size -= part;
  }
  return crc;
}

// Reads exactly bytes bytes in chunks, extending *crc; false on a short read.
bool readExactly(std::ifstream& in, void* into, uint64_t bytes, uint32_t* crc) {
  char* at = static_cast<char*>(into);
  while (bytes > 0) {
    const uint64_t part = std::min(bytes, kChunkBytes);
    in.read(at, static_cast<std::streamsize>(part));
    if (!in.good() || static_cast<uint64_t>(in.gcount()) != part) return false;
    *crc = extendCrc32(*crc, at, part);
    at += part;
    bytes -= part;
  }
  return true;
}

// The crc32 of whatever follows the arrays, through the end of the file.
uint32_t crcOfTail(std::ifstream& in, uint32_t crc) {
  std::vector<char> chunk(1 << 16);
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0)
    crc = extendCrc32(crc, chunk.data(), static_cast<uint64_t>(in.gcount()));
  return crc;
}

// bytes of page-aligned memory (free releases it); null when unavailable.
void* pageAligned(uint64_t bytes) {
  if (bytes > std::numeric_limits<size_t>::max() - kPageBytes) return nullptr;
  const size_t rounded = (static_cast<size_t>(bytes) + kPageBytes - 1) / kPageBytes * kPageBytes;
  return std::aligned_alloc(kPageBytes, rounded);
}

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

}  // namespace

bool readSearchDb(const char* path, _sequences_buffers* host, std::string* why, DbFileIdentity* identity) {
  *host = {0, 0, nullptr, nullptr};
  const std::string name = path != nullptr ? path : "";
  errno = 0;
  std::ifstream in(name, std::ios::in | std::ios::binary);
  if (in.fail()) {
    const int error = errno;
    return refuse("Error file not found...",
                  "cannot open database " + name + ": " + (error != 0 ? std::strerror(error) : "unreadable"), why);
  }
  log_message(kLog, "DB file found !");

  uint32_t header[2] = {0, 0};
  uint32_t crc = 0;
  if (!readExactly(in, header, sizeof header, &crc))
    return refuse("Error DB file too short...", "database " + name + " is shorter than its 8-byte header", why);
  const uint32_t valueCount = header[0], sequenceCount = header[1];
  if (valueCount == 0 || sequenceCount == 0)
    return refuse("Error DB file is empty...", "database " + name + " holds no sequences", why);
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
  const bool complete = readExactly(in, indices, 8u * static_cast<uint64_t>(sequenceCount), &crc) &&
                        readExactly(in, values, 8u * static_cast<uint64_t>(valueCount), &crc);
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
  if (identity != nullptr) *identity = {size, crcOfTail(in, crc)};
  *host = {valueCount, sequenceCount, values, indices};
  return true;
}

_sequences_buffers load_DB_from_disk(const char* fileName) {
  _sequences_buffers host;
  readSearchDb(fileName, &host, nullptr);
  return host;
}

}  // namespace qel
