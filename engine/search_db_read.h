// Reading "qel-sw.db" into host memory, with the reason when it cannot be used.
#pragma once

#include <cstdint>
#include <string>

#include "qel.h"

namespace qel {

// Size and zlib crc32 of a whole database file, as qelMkDB records them in
// the names file's "#qel-db" line.
struct DbFileIdentity {
  uint64_t size = 0;
  uint32_t crc32 = 0;
};

// Reads the database file at path into *host (both arrays malloc'ed, owned
// by the caller). Logs "DB file found !" or "Error file not found..." to
// "qel.log", and one more "Error ..." line for a file it cannot use. False
// when the file is missing, short, empty, holds too many sequences, cannot
// be held in memory or has an index record past the value records; *host
// then holds nothing and *why (when not null) says what is wrong, with the
// system's reason where there is one.
// The file is read in chunks of a few megabytes straight into the two
// arrays (page-aligned, so a device may use them in place; free releases
// them), so a load needs the database's size in memory, not twice it. When
// identity is not null it receives the size and crc32 of the whole file,
// trailing bytes included, computed on the way.
bool readSearchDb(const char* path, _sequences_buffers* host, std::string* why, DbFileIdentity* identity = nullptr);

}  // namespace qel
