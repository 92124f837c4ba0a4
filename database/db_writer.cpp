/*
 * Spools the values and names lines of each database into two scratch files, then commits one
 * database or several as a group. openDb must come first; the append functions then keep the
 * lengths, float count and running crc32 in step with the value block. commitDbs derives the head
 * and the identity from that state, since neither is known before the last entry. It leaves the
 * two scratch files open, so closeDb is still needed after a commit, whether it worked or not.
 */
#include "db_writer.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include "atomic_file.h"
#include "db_format.h"
#include "db_identity.h"
#include "names_format.h"

namespace {

constexpr uint64_t kMaxCount = std::numeric_limits<uint32_t>::max();

// Treats a short write as a failure, so true means the block was accepted in full. An empty block
// succeeds without touching the file.
bool put(FILE* file, const void* data, size_t size, std::string& error) {
  if (size == 0 || std::fwrite(data, 1, size, file) == size) return true;
  error = std::string("cannot write: ") + std::strerror(errno);
  return false;
}

bool appendWithNamesLine(DbWriter& db, const std::string& line, const float* values, uint32_t length,
                         std::string& error) {
  // Widened to 64 bits before multiplying, so a long entry cannot wrap the product and slip past
  // the limit below.
  const uint64_t floats = static_cast<uint64_t>(length) * db.dim;
  // The file's counts are 32-bit: floats for qelAvA, residues for qelSrv.
  const uint64_t counted = db.layout == DbLayout::Search ? (db.valueCount + floats) / 2 : db.valueCount + floats;
  // Tested before anything is written, so a refused entry leaves both scratch files as they were.
  // In a search database holding 600 floats, an entry of 100 residues adds 200 and counts as (600
  // + 200) / 2 = 400 residues. For a profile database the same test keeps the cast of valueCount
  // in commitDbs lossless.
  if (counted > kMaxCount || db.lengths.size() + 1 > kMaxCount) {
    error = "too many values for the database's 32-bit counts";
    return false;
  }
  if (!put(db.values, values, floats * sizeof(float), error) || !put(db.names, line.data(), line.size(), error))
    return false;
  if (db.index && !addIndexEntry(db.index.get(), values, length)) {
    error = "too many residues for the index's 32-bit residue numbers";
    return false;
  }
  // Updated only once every write has succeeded. The crc must take the bytes in the order they
  // went into the scratch file, because commitDbs never reads the values back to compute it.
  db.valuesCrc = extendCrc(db.valuesCrc, values, floats * sizeof(float));
  db.lengths.push_back(length);
  db.valueCount += floats;
  return true;
}

}  // namespace

std::string namesPathOf(const std::string& dbPath) { return dbPath + ".names"; }

std::string indexPathOf(const std::string& dbPath) { return dbPath + ".idx"; }

bool openDb(DbWriter& db, DbLayout layout, uint32_t dim, const std::string& path, std::string& error) {
  db.layout = layout;
  // A search database has two values per residue whatever dim the caller passes.
  db.dim = layout == DbLayout::Search ? 2 : dim;
  db.path = path;
  db.namesPath = namesPathOf(path);
  if (!replaceableByFile(db.namesPath, error)) {
    error = db.namesPath + ": " + error;
    return false;
  }
  if (!replaceableByFile(path, error)) return false;
  const std::string dir = directoryOf(path);
  db.values = createScratchFile(dir, error);
  if (db.values) db.names = createScratchFile(dir, error);
  // One test covers both failures: names is still null when creating the values file failed.
  // closeDb then releases whichever file was opened.
  if (!db.names) {
    closeDb(db);
    return false;
  }
  return true;
}

bool appendDbEntry(DbWriter& db, const std::string& name, const std::string& chain, const float* values,
                   uint32_t length, std::string& error) {
  return appendWithNamesLine(db, namesLine(name, length, chain), values, length, error);
}

bool appendShardEntry(DbWriter& db, const std::string& name, const std::string& chain, const float* values,
                      uint32_t length, uint64_t globalIndex, std::string& error) {
  return appendWithNamesLine(db, shardNamesLine(name, length, chain, globalIndex), values, length, error);
}

// Goes through a scratch file of its own, which is closed here on success and failure alike.
bool writePendingIndex(const IndexBuilder& builder, uint64_t dbSize, uint32_t dbCrc32, const std::string& indexPath,
                       std::vector<PendingFile>& pending, std::string& error) {
  if (!replaceableByFile(indexPath, error)) return false;
  FILE* scratch = createScratchFile(directoryOf(indexPath), error);
  if (scratch == nullptr) return false;
  bool placed = writeIndex(builder, dbSize, dbCrc32, scratch, &error);
  if (placed) {
    // The slot is added first because writePending fills it in place, and taken back on failure so
    // that the caller's list gains nothing from a failed index.
    pending.emplace_back();
    placed = writePending(indexPath, std::string(), scratch, pending.back(), error);
    if (!placed) pending.pop_back();
  }
  std::fclose(scratch);
  return placed;
}

// Works in two passes: the first writes the files of every database to pending ones, the second
// renames them. A full disk met while writing the last database therefore still leaves the
// destinations of the first untouched.
bool commitDbs(DbWriter* const* dbs, size_t count, std::string& error) {
  std::vector<PendingFile> pending;
  // Expects error to hold the reason already; it adds the path in front and discards all pending
  // files, including the one whose write just failed.
  auto fail = [&](const std::string& path) {
    error = path + ": " + error;
    for (auto& file : pending) discardPending(file);
    return false;
  };
  for (size_t d = 0; d < count; ++d) {
    DbWriter& db = *dbs[d];
    // Checked again although openDb did so, because the destinations may have changed while
    // entries were being appended.
    for (const std::string* path : {&db.namesPath, &db.path})
      if (!replaceableByFile(*path, error)) return fail(*path);
    const std::string head = db.layout == DbLayout::Search
                                 ? searchDbHead(db.lengths)
                                 : profileDbHead(db.dim, static_cast<uint32_t>(db.valueCount), db.lengths);
    const uint64_t bodyBytes = db.valueCount * sizeof(float);
    // The identity describes the finished file, head included: a head of 100 bytes and 50 floats
    // give a size of 300. The crc is combined from the head and the running value crc.
    const DbIdentity identity{head.size() + bodyBytes, crcOfHeadAndBody(head, db.valuesCrc, bodyBytes)};
    const std::string trailer = identityLine(identity);
    // Goes into the names scratch file itself, after the last entry, so nothing may be appended to
    // this writer afterwards.
    if (!put(db.names, trailer.data(), trailer.size(), error)) return fail(db.namesPath);
    pending.emplace_back();
    if (!writePending(db.namesPath, std::string(), db.names, pending.back(), error)) return fail(db.namesPath);
    if (db.index) {
      const bool placed = writePendingIndex(*db.index, identity.size, identity.crc32, indexPathOf(db.path), pending,
                                            error);
      db.index.reset();  // its letters are no longer needed
      if (!placed) return fail(indexPathOf(db.path));
    }
    pending.emplace_back();
    if (!writePending(db.path, head, db.values, pending.back(), error)) return fail(db.path);
  }
  // Each names file and index is renamed just before its database.
  for (auto& file : pending) {
    if (!installPending(file, error)) return fail(file.path);
  }
  return true;
}

bool commitDb(DbWriter& db, std::string& error) {
  DbWriter* one = &db;
  return commitDbs(&one, 1, error);
}

// Clearing the pointers makes a second call harmless, for instance after openDb failed and already
// closed the writer.
void closeDb(DbWriter& db) {
  if (db.values) std::fclose(db.values);
  if (db.names) std::fclose(db.names);
  db.values = nullptr;
  db.names = nullptr;
}
