#include "process_db.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "score_only.h"
#include "score_row.h"
#include "scoring.h"

namespace {

int reportError(const char* message) {
  std::cout << message << std::endl;
  return 2;
}

}  // namespace

void scoreRow(const ProfileDb& db, AvaMethod method, uint32_t i, float* scores) {
  const uint32_t* lengths = entryLengths(db);
  const uint32_t* offsets = entryOffsets(db);
  const uint32_t dim = db.dim;
  const float* values = db.values;
  for (uint32_t j = i + 1; j < db.entryCount; ++j) {
    const int32_t lengthB = static_cast<int32_t>(lengths[i]);
    scores[j - i - 1] =
        method == AvaMethod::Local
            ? sw(dim, values, values, offsets[j], lengths[j], offsets[i], lengthB, localNu(dim), localGap(dim))
            : nw(dim, values, values, offsets[j], lengths[j], offsets[i], lengthB, globalNu(dim));
  }
}

void scoreAllPairs(const ProfileDb& db, AvaMethod method, float* rowScores, std::ostream& out) {
  for (uint32_t i = 0; i < db.entryCount; ++i) {
    scoreRow(db, method, i, rowScores);
    writeScoreRow(out, rowScores, db.entryCount - 1 - i);
  }
}

int processDB(const char* fileName, const char* methodText) {
  AvaMethod method;
  if (!parseAvaMethod(methodText, method)) {
    std::cout << kAvaUsage << std::endl;
    return 1;
  }
  std::FILE* file = std::fopen(fileName, "rb");
  if (!file) return reportError("Error, DB file not found");

  ProfileDb db;
  const DbReadStatus status = readProfileDb(file, db);
  if (status != DbReadStatus::Ok) {
    std::fclose(file);
    return reportError(dbReadMessage(status));
  }
  float* rowScores = static_cast<float*>(std::malloc(sizeof(float) * (db.entryCount > 0 ? db.entryCount : 1)));
  if (!rowScores) {
    releaseProfileDb(db);
    std::fclose(file);
    return reportError(dbReadMessage(DbReadStatus::OutOfMemory));
  }

  if (method == AvaMethod::Local) normaliseEntries(db);
  scoreAllPairs(db, method, rowScores, std::cout);

  std::free(rowScores);
  releaseProfileDb(db);
  std::fclose(file);
  return 0;
}
