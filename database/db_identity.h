// Identity of a database file (its size and zlib crc32), recorded by qelMkDB
// as the last line of the names file so readers can tell whether a names file
// belongs to the database at hand:
//   "#qel-db<TAB>size=BYTES<TAB>crc32=HEX8"
// Entry k stays line k + 1; a residues column never starts with "size=", so
// the line cannot be taken for an entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct DbIdentity {
  uint64_t size = 0;
  uint32_t crc32 = 0;
};

inline bool operator==(const DbIdentity& a, const DbIdentity& b) { return a.size == b.size && a.crc32 == b.crc32; }
inline bool operator!=(const DbIdentity& a, const DbIdentity& b) { return !(a == b); }

// The trailer line, newline included.
std::string identityLine(const DbIdentity& identity);

// Whether line (without its newline) is a trailer; fills identity if so.
bool parseIdentityLine(const std::string& line, DbIdentity& identity);

// "size BYTES, crc32 HEX8".
std::string describeIdentity(const DbIdentity& identity);

// Size and crc32 of a whole file; false with a reason when it cannot be read.
bool identityOfFile(const std::string& path, DbIdentity& identity, std::string& error);

// crc32 of a head followed by a body whose crc32 and length are known.
uint32_t crcOfHeadAndBody(const std::string& head, uint32_t bodyCrc, uint64_t bodyLength);

// Running crc32 of bytes appended to what crc covers.
uint32_t extendCrc(uint32_t crc, const void* data, size_t size);

enum class NamesCheck {
  Match,       // the names file records the identity of the database file
  Mismatch,    // it records another one
  NoIdentity,  // it records none (written by an older qelMkDB)
  NoDatabase,  // it records one, but no database file is at hand
};

struct NamesCheckResult {
  NamesCheck verdict = NamesCheck::NoDatabase;
  DbIdentity recorded;   // from the names file (Match, Mismatch, NoDatabase)
  DbIdentity actual;     // of the database file (Match, Mismatch)
  std::string dbPath;    // the database file compared with, "" when none
  std::string message;   // one line for the user (empty for Match)
};

// The database file that goes with a names file: dbPath when given, else
// the names path without ".names" when that file exists, else "".
std::string databaseBeside(const std::string& namesPath, const std::string& dbPath);

// The identity namesPath records in its trailer: present says whether it
// has one. False with a reason when the file cannot be read.
bool recordedIdentity(const std::string& namesPath, bool& present, DbIdentity& identity, std::string& error);

// Compares the trailer of namesPath with dbPath (as databaseBeside chose
// it). False with a reason when a file cannot be read, or dbPath was named
// but is missing.
bool checkNamesIdentity(const std::string& namesPath, const std::string& dbPath, NamesCheckResult& result,
                        std::string& error);
