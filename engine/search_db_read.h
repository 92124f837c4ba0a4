// Reading "qel-sw.db" into host memory, with the reason when it cannot be used.
#pragma once

#include <string>

#include "qel.h"

namespace qel {

// Reads the database file at path into *host (both arrays malloc'ed, owned
// by the caller). Logs "DB file found !" or "Error file not found..." to
// "qel.log", and one more "Error ..." line for a file it cannot use. False
// when the file is missing, short, empty, holds too many sequences, cannot
// be held in memory or has an index record past the value records; *host
// then holds nothing and *why (when not null) says what is wrong, with the
// system's reason where there is one.
bool readSearchDb(const char* path, _sequences_buffers* host, std::string* why);

}  // namespace qel
