// Streaming writer of one database and its names file: entries are appended
// one at a time and only the per-entry lengths stay in memory. Nothing appears
// at the database path until commitDb has written the whole file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "word_index.h"

enum class DbLayout {
  Profile,  // the qelAvA database (encodeProfileDb)
  Search,   // "qel-sw.db" (encodeSearchDb), two values per residue
};

struct DbWriter {
  DbLayout layout = DbLayout::Profile;
  uint32_t dim = 0;
  std::string path;
  std::string namesPath;
  FILE* values = nullptr;  // scratch: the value block so far
  FILE* names = nullptr;   // scratch: the names file so far
  std::vector<uint32_t> lengths;
  uint64_t valueCount = 0;  // floats so far
  uint32_t valuesCrc = 0;   // crc32 of the value block so far
  // Search databases with --index: the letters of every entry, for the
  // prefilter index written beside the database as PATH.idx.
  std::unique_ptr<IndexBuilder> index;
};

// Path of the prefilter index that goes with a search database.
std::string indexPathOf(const std::string& dbPath);

// Writes the index of builder, for the database of the given size and
// crc32, beside indexPath and adds it to pending (renamed into place with
// the rest by installPending). False with a reason; nothing is left behind.
bool writePendingIndex(const IndexBuilder& builder, uint64_t dbSize, uint32_t dbCrc32, const std::string& indexPath,
                       std::vector<PendingFile>& pending, std::string& error);

// Path of the names file that goes with a database.
std::string namesPathOf(const std::string& dbPath);

// Prepares a writer; fails early when the database's directory is unusable.
bool openDb(DbWriter& db, DbLayout layout, uint32_t dim, const std::string& path, std::string& error);

// Appends one entry of length residues (length x dim floats) named name,
// read from chain.
bool appendDbEntry(DbWriter& db, const std::string& name, const std::string& chain, const float* values,
                   uint32_t length, std::string& error);

// The same for a shard: its names line also records globalIndex, the
// entry's index in the unsplit database.
bool appendShardEntry(DbWriter& db, const std::string& name, const std::string& chain, const float* values,
                      uint32_t length, uint64_t globalIndex, std::string& error);

// Writes every database and names file (ending with the database's identity
// line), and the index of a database that gathers one, completely beside
// its destination,
// then renames them all into place; a failure before the renames changes
// none of the destinations.
bool commitDbs(DbWriter* const* dbs, size_t count, std::string& error);
bool commitDb(DbWriter& db, std::string& error);

// Releases the scratch files; an uncommitted database is dropped.
void closeDb(DbWriter& db);
