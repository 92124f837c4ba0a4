// The names file of a database, as qelWeb labels hits with it, and the check
// that it belongs to the database file at hand.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "db_identity.h"

struct CatalogEntry {
  std::string name;   // the path as qelMkDB was given it (escapes undone)
  uint32_t residues = 0;
  std::string chain;  // "" when the names file has no chain column
};

struct NamesCatalog {
  std::string namesPath;
  std::vector<CatalogEntry> entries;
  bool hasIdentity = false;
  DbIdentity identity;
};

// Reads the names file (names_file.h) and its identity line, the only
// trailer taken; false with a reason for an unreadable file or a malformed line.
bool readNamesCatalog(const std::string& path, NamesCatalog& catalog, std::string& error);

// Where an entry's file is: relative names from root when one is given,
// else as entry_path.h resolves them from the names file's folder.
std::string entryPath(const CatalogEntry& entry, const NamesCatalog& catalog, const std::string& root);

// The verdict on a names file against the database file, computed again
// whenever the file's size, time or inode change (or the names read).
struct DatabaseCheck {
  std::string namesPath;
  bool hasIdentity = false;  // what the names file, as last checked, records
  DbIdentity recorded;
  std::string dbPath;  // "" when no database file is at hand
  std::mutex mutex;
  bool checked = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t mtimeNs = -1;
  NamesCheckResult result;
};

// Up-to-date verdict (a copy) for the names of catalog. A database file
// that cannot be read gives Mismatch with the reason as message.
NamesCheckResult currentCheck(DatabaseCheck& check, const NamesCatalog& catalog);
