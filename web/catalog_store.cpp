/*
 * Loads the names file into a shared store and hands out snapshots of it. loadCatalogs comes
 * first, since it sets the path and the file stamp that currentCatalogs compares with the disk on
 * each call. The mutex guards the store's fields, while the shared pointers keep a returned
 * catalog alive after a reload has replaced it.
 */
#include "catalog_store.h"

#include <sys/stat.h>

namespace {

bool statOf(const std::string& path, struct stat& info) { return stat(path.c_str(), &info) == 0; }

int64_t mtimeOf(const struct stat& info) { return int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec; }

void remember(CatalogStore& store, const struct stat& info) {
  store.device = info.st_dev;
  store.inode = info.st_ino;
  store.size = info.st_size;
  store.mtimeNs = mtimeOf(info);
}

}  // namespace

bool loadCatalogs(CatalogStore& store, const std::string& namesPath, std::string& error) {
  struct stat info {};
  // The stamp is taken before reading: if the file is replaced in between, the older stamp makes
  // the next call read again.
  const bool known = statOf(namesPath, info);
  auto catalog = std::make_shared<NamesCatalog>();
  if (!readNamesCatalog(namesPath, *catalog, error)) return false;
  std::lock_guard<std::mutex> lock(store.mutex);
  store.namesPath = namesPath;
  store.current = std::move(catalog);
  store.previous.reset();
  if (known) remember(store, info);
  return true;
}

Catalogs currentCatalogs(CatalogStore& store, bool force, std::string* note) {
  std::lock_guard<std::mutex> lock(store.mutex);
  struct stat info {};
  const bool known = statOf(store.namesPath, info);
  const bool changed = known && (info.st_dev != store.device || info.st_ino != store.inode ||
                                 info.st_size != store.size || mtimeOf(info) != store.mtimeNs);
  if ((changed || force) && known) {
    auto catalog = std::make_shared<NamesCatalog>();
    std::string error;
    if (readNamesCatalog(store.namesPath, *catalog, error)) {
      const bool same = store.current && catalog->hasIdentity == store.current->hasIdentity &&
                        (!catalog->hasIdentity || catalog->identity == store.current->identity) &&
                        catalog->entries.size() == store.current->entries.size();
      // A file rewritten with the same identity and entry count must not push the older catalog
      // out of previous.
      if (!same) store.previous = std::move(store.current);
      store.current = std::move(catalog);
      // Only a successful read moves the stamp, so a changed file that failed to read is tried
      // again on the next call.
      remember(store, info);
    } else if (note) {
      *note = "the names file could not be read again, the one read before is used: " + error;
    }
  }
  return Catalogs{store.current, store.previous};
}

std::shared_ptr<const NamesCatalog> catalogOf(const Catalogs& catalogs, const DbIdentity& identity) {
  for (const auto& c : {catalogs.current, catalogs.previous})
    if (c && c->hasIdentity && c->identity == identity) return c;
  return nullptr;
}
