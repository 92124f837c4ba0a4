// The names files qelWeb labels hits with: the one on disk, read again
// whenever it changes (or on SIGHUP), and the one read before it, kept while
// the daemon may still serve its database (a rebuild replaces the names file
// before the daemon has reloaded).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "names_catalog.h"

struct CatalogStore {
  std::string namesPath;
  std::mutex mutex;
  std::shared_ptr<const NamesCatalog> current;
  std::shared_ptr<const NamesCatalog> previous;  // may be null
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t mtimeNs = -1;
};

// Reads the names file into store; false with a reason.
bool loadCatalogs(CatalogStore& store, const std::string& namesPath, std::string& error);

struct Catalogs {
  std::shared_ptr<const NamesCatalog> current, previous;
};

// The catalogs, after reading the names file again when its size, time or
// inode changed (or when force). A names file that no longer reads keeps
// the catalogs as they were; *note (when not null) then says why.
Catalogs currentCatalogs(CatalogStore& store, bool force = false, std::string* note = nullptr);

// Of the catalogs, the one that records identity (null when none).
std::shared_ptr<const NamesCatalog> catalogOf(const Catalogs& catalogs, const DbIdentity& identity);
