// Reading "qel-sw.db" into host memory, with the reason when it cannot be used.
#pragma once

#include <string>

#include "extended_wire.h"
#include "qel.h"

namespace qel {

// Reads the database file at path into *host (both arrays malloc'ed, owned
// by the caller). Logs "DB file found !" or "Error file not found..." to
// "qel.log", and one more "Error ..." line for a file it cannot use. False
// when the file is missing, short, empty, holds too many sequences, cannot
// be held in memory or has an index record past the value records; *host
// then holds nothing and *why (when not null) says what is wrong, with the
// system's reason where there is one.
// With identity not null it also receives the size and zlib crc32 of the
// whole file as read (bytes past the records included), the identity a
// names file records.
// The file is read in chunks of a few megabytes straight into the two
// arrays, which are page-aligned so a device may use them in place, so a
// load needs the database's size in memory, not twice it.
bool readSearchDb(const char* path, _sequences_buffers* host, std::string* why,
                  ServedIdentity* identity = nullptr);

}  // namespace qel
