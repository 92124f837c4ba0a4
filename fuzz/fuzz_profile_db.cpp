// Fuzzes the qelAvA database reader on a real file, then scores the pairs of
// every small database it accepts with both methods, on the plain loop and on
// the fast path with every instruction set this CPU runs: the texts must be
// the same bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "all_pairs_fast.h"
#include "ava_method.h"
#include "process_db.h"
#include "profile_db.h"
#include "score_row.h"
#include "simd_dispatch.h"

namespace {

// One in-memory regular file, rewritten for every input.
int inputFile() {
  static const int fd = memfd_create("profile_db", 0);
  return fd;
}

std::FILE* openInput(const uint8_t* data, size_t size) {
  const int fd = inputFile();
  if (fd < 0 || ftruncate(fd, 0) != 0) __builtin_trap();
  for (size_t at = 0; at < size;) {
    const ssize_t put = pwrite(fd, data + at, size - at, static_cast<off_t>(at));
    if (put <= 0) __builtin_trap();
    at += static_cast<size_t>(put);
  }
  const int copy = dup(fd);
  if (copy < 0 || lseek(copy, 0, SEEK_SET) != 0) __builtin_trap();
  return fdopen(copy, "rb");
}

// Work of scoring every pair, in matrix cells.
uint64_t pairCells(const ProfileDb& db) {
  uint64_t total = 0, cells = 0;
  for (uint32_t s = 0; s < db.entryCount; ++s) total += entryLengths(db)[s];
  for (uint32_t s = 0; s < db.entryCount; ++s) cells += uint64_t{entryLengths(db)[s]} * total;
  return cells * db.dim;
}

std::string plainText(const ProfileDb& db, AvaMethod method) {
  std::vector<float> row(db.entryCount > 0 ? db.entryCount : 1);
  std::ostringstream out;
  scoreAllPairs(db, method, row.data(), out);
  return out.str();
}

std::string fastText(const ProfileDb& db, AvaMethod method, const KernelSet* kernels) {
  const ProfileSet set{db.dim, db.values, entryLengths(db), entryOffsets(db), db.entryCount};
  std::string text;
  RowOutput output;
  output.format = [](const float* scores, uint32_t count, std::string& line) {
    std::ostringstream row;
    writeScoreRow(row, scores, count);
    line = row.str();
  };
  output.write = [&text](const std::string& line) {
    text += line;
    return true;
  };
  AllPairsOptions options;
  options.threads = 2;
  options.kernels = kernels;
  scoreAllPairsFast(set, method == AvaMethod::Local ? PairMethod::Local : PairMethod::Global, output, options);
  return text;
}

void compareEngines(const ProfileDb& db, AvaMethod method) {
  const std::string plain = plainText(db, method);
  for (SimdLevel level : {SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512}) {
    const KernelSet* kernels = kernelsFor(level);
    if (kernels != nullptr && fastText(db, method, kernels) != plain) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* file = openInput(data, size);
  if (!file) __builtin_trap();
  ProfileDb db;
  const DbReadStatus status = readProfileDb(file, db);
  std::fclose(file);
  if (status != DbReadStatus::Ok) {
    if (db.index || db.values) __builtin_trap();
    return 0;
  }
  // An accepted database is exactly what the file holds.
  const uint64_t needed = 12 + 4 * (uint64_t{db.entryCount} + db.valueCount);
  if ((db.dim != 1 && db.dim != 2) || needed > size) __builtin_trap();
  uint64_t offset = 0;
  for (uint32_t s = 0; s < db.entryCount; ++s) {
    if (entryOffsets(db)[s] != offset) __builtin_trap();
    offset += uint64_t{entryLengths(db)[s]} * db.dim;
  }
  if (offset > db.valueCount) __builtin_trap();

  if (pairCells(db) <= 200000) {
    compareEngines(db, AvaMethod::Global);
    normaliseEntries(db);
    compareEngines(db, AvaMethod::Local);
  }
  releaseProfileDb(db);
  return 0;
}
