/*
 * Ties a names file to the database it was made for by the database's size and CRC-32, kept in the
 * last line of the names file. One half formats and parses that line and computes the two values,
 * from a whole file or by joining the CRCs of a head and a body. checkNamesIdentity puts them
 * together: it reads the recorded identity, computes the actual one and turns the comparison into
 * a verdict with a message.
 */
#include "db_identity.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <vector>

namespace {

constexpr const char* kMarker = "#qel-db\tsize=";
constexpr const char* kCrcField = "\tcrc32=";

bool fileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// The identity trailer of a names file, if its last line is one.
bool readTrailer(const std::string& namesPath, bool& present, DbIdentity& identity, std::string& error) {
  std::ifstream in(namesPath, std::ios::binary);
  if (!in) {
    error = namesPath + ": cannot open the names file";
    return false;
  }
  std::string line, last;
  while (std::getline(in, line)) last = line;
  if (in.bad()) {
    error = namesPath + ": read error";
    return false;
  }
  // A missing trailer is no error: present becomes false and the call still succeeds. An empty
  // names file ends up here with an empty last line.
  present = parseIdentityLine(last, identity);
  return true;
}

}  // namespace

uint32_t extendCrc(uint32_t crc, const void* data, size_t size) {
  const Bytef* bytes = static_cast<const Bytef*>(data);
  while (size > 0) {
    // zlib takes the length as a uInt, which can be narrower than size_t, so a large block goes
    // through in several pieces.
    const uInt chunk = static_cast<uInt>(std::min<size_t>(size, std::numeric_limits<uInt>::max()));
    crc = static_cast<uint32_t>(crc32(crc, bytes, chunk));
    bytes += chunk;
    size -= chunk;
  }
  return crc;
}

// Gives the CRC of head followed by body without reading the body again, which suits a head that
// is known only after the body is written. bodyLength must be the exact byte count behind bodyCrc,
// or the result is wrong.
uint32_t crcOfHeadAndBody(const std::string& head, uint32_t bodyCrc, uint64_t bodyLength) {
  const uint32_t headCrc = extendCrc(0, head.data(), head.size());
  return static_cast<uint32_t>(crc32_combine64(headCrc, bodyCrc, static_cast<z_off64_t>(bodyLength)));
}

std::string identityLine(const DbIdentity& identity) {
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08" PRIx32, identity.crc32);
  return std::string(kMarker) + std::to_string(identity.size) + kCrcField + crc + "\n";
}

bool parseIdentityLine(const std::string& line, DbIdentity& identity) {
  const size_t markerLength = std::strlen(kMarker);
  if (line.compare(0, markerLength, kMarker) != 0) return false;
  const size_t crcAt = line.find(kCrcField, markerLength);
  if (crcAt == std::string::npos) return false;
  const std::string size = line.substr(markerLength, crcAt - markerLength);
  const std::string crc = line.substr(crcAt + std::strlen(kCrcField));
  // Nineteen digits at most stay below 2^64, about 1.8e19, so stoull cannot throw on overflow.
  // Checking for digits first also keeps out signs and spaces, which it would accept.
  if (size.empty() || size.size() > 19 || size.find_first_not_of("0123456789") != std::string::npos) return false;
  // Exactly the form identityLine writes: eight lowercase digits with leading zeros, such as
  // 0000beef. A carriage return at the end of the line makes it nine characters and is rejected.
  if (crc.size() != 8 || crc.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
  identity.size = std::stoull(size);
  identity.crc32 = static_cast<uint32_t>(std::stoul(crc, nullptr, 16));
  return true;
}

std::string describeIdentity(const DbIdentity& identity) {
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08" PRIx32, identity.crc32);
  return "size " + std::to_string(identity.size) + ", crc32 " + crc;
}

bool identityOfFile(const std::string& path, DbIdentity& identity, std::string& error) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  std::vector<char> chunk(1 << 20);
  DbIdentity found;
  for (;;) {
    const size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
    // The CRC is carried from chunk to chunk, so the result does not depend on the chunk size; a
    // last read of 0 bytes leaves it unchanged.
    found.crc32 = extendCrc(found.crc32, chunk.data(), got);
    found.size += got;
    if (got < chunk.size()) break;
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    error = path + ": read error";
    return false;
  }
  // Assigned after the error check, so a failed read leaves the caller's identity untouched.
  identity = found;
  return true;
}

bool recordedIdentity(const std::string& namesPath, bool& present, DbIdentity& identity, std::string& error) {
  return readTrailer(namesPath, present, identity, error);
}

// A path given by the caller wins and is not checked for existence. Otherwise "qel-sw.db.names"
// yields "qel-sw.db" if that exists, and an empty result means no database was found.
std::string databaseBeside(const std::string& namesPath, const std::string& dbPath) {
  if (!dbPath.empty()) return dbPath;
  const std::string suffix = ".names";
  if (namesPath.size() > suffix.size() &&
      namesPath.compare(namesPath.size() - suffix.size(), suffix.size(), suffix) == 0) {
    const std::string beside = namesPath.substr(0, namesPath.size() - suffix.size());
    if (fileExists(beside)) return beside;
  }
  return "";
}

// False means that a file could not be read; a mismatch returns true, so callers must look at
// result.verdict as well. The database is read in full, which is why the two cases with nothing to
// compare return first.
bool checkNamesIdentity(const std::string& namesPath, const std::string& dbPath, NamesCheckResult& result,
                        std::string& error) {
  result = NamesCheckResult();
  result.dbPath = dbPath;
  bool present = false;
  if (!readTrailer(namesPath, present, result.recorded, error)) return false;
  if (!present) {
    result.verdict = NamesCheck::NoIdentity;
    result.message = namesPath + " records no database identity (written by an older qelMkDB): its names are not checked";
    return true;
  }
  if (dbPath.empty()) {
    result.verdict = NamesCheck::NoDatabase;
    result.message = "no database file beside " + namesPath + ": its names are not checked";
    return true;
  }
  if (!identityOfFile(dbPath, result.actual, error)) return false;
  if (result.actual == result.recorded) {
    result.verdict = NamesCheck::Match;
    return true;
  }
  result.verdict = NamesCheck::Mismatch;
  result.message = namesPath + " belongs to another database (it records " + describeIdentity(result.recorded) +
                   "; " + dbPath + " has " + describeIdentity(result.actual) + ")";
  return true;
}
