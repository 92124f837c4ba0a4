/*
 * Builds a one-method search set from a prebuilt profile database and its names file. The two
 * files' identities are compared before the profiles are read; then the dimension, the entry count
 * and each entry's length must agree, and checkMethod recomputes a profile from a structure file.
 * The set's profile pointers lead into the database's own values, and no chains are loaded here.
 * The caller's set is assigned only after the checks have passed.
 */
#include "database_set.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "db_identity.h"
#include "entry_path.h"
#include "names_file.h"
#include "profile_db.h"

namespace {

// A few entries are tried for the method check; most databases have every file.
constexpr uint32_t kCheckTries = 3;

// The first entry whose chain can be fetched decides the result. An empty set, or kCheckTries
// entries in a row that cannot be fetched, gives true with nothing compared.
bool checkMethod(const SearchSet& set, const ProfileMethod& method, std::string* error) {
  const uint32_t n = set.size();
  for (uint32_t k = 0, tries = 0; k < n && tries < kCheckTries; ++k) {
    StructureChain chain;
    std::string reason;
    ++tries;
    if (!fetchChain(set, k, &chain, &reason)) continue;
    std::vector<float> profile(static_cast<size_t>(chain.points.size()) * method.dim);
    searchProfile(method, chain.points, profile.data());
    // The floats must match in every bit, so this runs after normaliseEntries has changed a local
    // method's values.
    if (std::memcmp(profile.data(), set.profiles[0][k], profile.size() * sizeof(float)) != 0) {
      *error = "entry " + std::to_string(k) + " (" + set.entries[k].name + ") has another profile than " +
               method.option + " gives for its file: the database was built with another method (qelMkDB " +
               method.option + " --avadb), or its files changed";
      return false;
    }
    return true;
  }
  return true;
}

}  // namespace

bool readDatabaseSet(const std::string& dbPath, const std::string& namesPath, const ProfileMethod& method,
                     SearchSet* set, DatabaseSetReport* report, std::string* error) {
  *report = DatabaseSetReport();
  NamesFile names;
  NamesReading reading;
  reading.identityOnly = true;
  if (!readNamesFile(namesPath, &names, error, reading)) return false;
  NamesCheckResult check;
  if (!checkNamesIdentity(namesPath, dbPath, check, *error)) return false;
  if (check.verdict == NamesCheck::Mismatch) {
    *error = check.message;
    return false;
  }
  // A names file without an identity is still accepted, with a warning; the counts and lengths
  // compared below apply to it too.
  if (check.verdict == NamesCheck::NoIdentity) report->warning = check.message;

  std::FILE* file = std::fopen(dbPath.c_str(), "rb");
  if (!file) {
    *error = dbPath + ": " + std::strerror(errno);
    return false;
  }
  ProfileDb db;
  const DbReadStatus status = readProfileDb(file, db);
  std::fclose(file);
  if (status != DbReadStatus::Ok) {
    *error = dbPath + ": " + dbReadMessage(status);
    return false;
  }
  SearchSet out;
  // db.values is still read after this, and out.profiles will point into it, so the buffer has to
  // live as long as the set.
  out.store.adopt(db.values);
  out.store.adopt(db.index);
  if (db.dim != method.dim) {
    *error = dbPath + ": profiles of dimension " + std::to_string(db.dim) + ", but " + method.option + " has " +
             std::to_string(method.dim);
    return false;
  }
  if (db.entryCount != names.entries.size()) {
    *error = dbPath + " has " + std::to_string(db.entryCount) + " entries, " + namesPath + " " +
             std::to_string(names.entries.size());
    return false;
  }
  if (method.local) normaliseEntries(db);
  const uint32_t* lengths = entryLengths(db);
  const uint32_t* offsets = entryOffsets(db);
  out.methods = {&method};
  out.profiles.assign(1, std::vector<const float*>(db.entryCount));
  out.entries.resize(db.entryCount);
  for (uint32_t k = 0; k < db.entryCount; ++k) {
    const NamesEntry& n = names.entries[k];
    if (n.residues != lengths[k]) {
      *error = namesPath + ": entry " + std::to_string(k) + " has " + std::to_string(n.residues) + " residues, " +
               dbPath + " " + std::to_string(lengths[k]);
      return false;
    }
    SearchEntry& e = out.entries[k];
    e.name = n.path;
    e.chain = n.chain;
    e.length = lengths[k];
    const StructureSource source = namesEntrySource(namesPath, n.path, n.chain);
    e.file = source.path;
    e.request = source.request;
    // Offsets count floats from the start of values: an offset of 40 is the 41st float.
    out.profiles[0][k] = db.values + offsets[k];
  }
  if (!checkMethod(out, method, error)) {
    *error = dbPath + ": " + *error;
    return false;
  }
  *set = std::move(out);
  return true;
}
