// The letters of every entry of an existing "qel-sw.db" file, for indexing
// a database that was written without --index.
#pragma once

#include <cstdint>
#include <string>

#include "word_index.h"

// Reads the database at path in chunks, adding each entry to builder in
// database order, and gives the file's size and crc32 (the identity its
// index records). False, with *error, for a file that cannot be read or is
// not a usable search database (the checks of the daemon's load).
bool addDbFileEntries(const std::string& path, IndexBuilder* builder, uint64_t* size, uint32_t* crc32,
                      std::string* error);
