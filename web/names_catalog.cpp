/*
 * Loads a names file into a catalog, turns its entries into file paths, and judges whether the
 * names belong to the database file at hand. The verdict is cached in a DatabaseCheck shared under
 * its mutex, and is worked out again when the names' identity or the file's stat data differ from
 * those it was made for.
 */
#include "names_catalog.h"

#include <sys/stat.h>

#include "entry_path.h"
#include "names_file.h"

bool readNamesCatalog(const std::string& path, NamesCatalog& catalog, std::string& error) {
  NamesFile names;
  NamesReading reading;
  reading.identityOnly = true;
  if (!readNamesFile(path, &names, &error, reading)) return false;
  // Reset only after the file was read, so a failed read leaves the caller's catalog as it was.
  catalog = NamesCatalog();
  catalog.namesPath = path;
  catalog.hasIdentity = names.hasIdentity;
  catalog.identity = names.identity;
  catalog.entries.reserve(names.entries.size());
  for (NamesEntry& e : names.entries) catalog.entries.push_back(CatalogEntry{std::move(e.path), e.residues, std::move(e.chain)});
  return true;
}

std::string entryPath(const CatalogEntry& entry, const NamesCatalog& catalog, const std::string& root) {
  if (root.empty()) return resolveEntryPath(entry.name, catalog.namesPath);
  // With root "/data", "a/x.pdb" becomes "/data/a/x.pdb", while "/b/x.pdb" stays as it is.
  if (!entry.name.empty() && entry.name[0] == '/') return entry.name;
  return root + "/" + entry.name;
}

namespace {

NamesCheckResult freshCheck(const DatabaseCheck& check) {
  NamesCheckResult result;
  result.dbPath = check.dbPath;
  result.recorded = check.recorded;
  if (!check.hasIdentity) {
    result.verdict = NamesCheck::NoIdentity;
    result.message = check.namesPath + " records no database identity (written by an older qelMkDB): its names are not checked";
    return result;
  }
  if (check.dbPath.empty()) {
    result.verdict = NamesCheck::NoDatabase;
    result.message = "no database file beside " + check.namesPath + ": its names are not checked";
    return result;
  }
  std::string error;
  // Set before the file is read, so that a failed read returns Mismatch with the reason.
  result.verdict = NamesCheck::Mismatch;
  if (!identityOfFile(check.dbPath, result.actual, error)) {
    result.message = "cannot check " + check.namesPath + " against the database: " + error;
    return result;
  }
  if (result.actual == result.recorded) {
    result.verdict = NamesCheck::Match;
    return result;
  }
  result.message = check.namesPath + " belongs to another database (it records " +
                   describeIdentity(result.recorded) + "; " + check.dbPath + " has " +
                   describeIdentity(result.actual) + ")";
  return result;
}

}  // namespace

NamesCheckResult currentCheck(DatabaseCheck& check, const NamesCatalog& catalog) {
  // Held through the file read too, so concurrent callers wait for one result rather than each
  // computing it.
  std::lock_guard<std::mutex> lock(check.mutex);
  // Callers may pass different catalogs in turn; a verdict made for one identity must not be
  // returned for another.
  if (check.hasIdentity != catalog.hasIdentity || !(check.recorded == catalog.identity)) {
    check.hasIdentity = catalog.hasIdentity;
    check.recorded = catalog.identity;
    check.checked = false;
  }
  struct stat info {};
  const bool present = !check.dbPath.empty() && stat(check.dbPath.c_str(), &info) == 0;
  // -1 marks an absent file; 5 s and 20 ns give 5000000020.
  const int64_t mtimeNs = present ? int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec : -1;
  const bool same = check.checked && present == (check.mtimeNs >= 0) &&
                    (!present || (info.st_dev == check.device && info.st_ino == check.inode &&
                                  info.st_size == check.size && mtimeNs == check.mtimeNs));
  // The stat data were taken before the file is read, so a change in between shows up as a
  // difference on the next call.
  if (!same) {
    check.result = freshCheck(check);
    check.checked = true;
    check.device = present ? info.st_dev : 0;
    check.inode = present ? info.st_ino : 0;
    check.size = present ? info.st_size : 0;
    check.mtimeNs = mtimeNs;
  }
  return check.result;
}
