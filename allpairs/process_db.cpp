/*
 * Takes a database file through reading, optional normalising, scoring and printing, and turns the
 * outcome into an exit status. The plain loop scores and prints row by row in the calling thread,
 * while the fast path gets a view of the same arrays plus two callbacks that format and write a
 * row. Normalising changes the values in place, so it has to come after reading and before either
 * loop.
 */
#include "process_db.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "all_pairs_fast.h"
#include "score_only.h"
#include "score_row.h"
#include "scoring.h"

namespace {

// Returns the exit status, so a caller can report and leave in one statement.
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
  const int32_t lengthB = static_cast<int32_t>(lengths[i]);  // the reader keeps lengths below 2^31
  // Entry i stays slice B for the whole row. The last entry has no partner, so nothing is written
  // for it.
  for (uint32_t j = i + 1; j < db.entryCount; ++j) {
    scores[j - i - 1] =
        method == AvaMethod::Local
            ? sw(dim, values, values, offsets[j], lengths[j], offsets[i], lengthB, localNu(dim), localGap(dim))
            : nw(dim, values, values, offsets[j], lengths[j], offsets[i], lengthB, globalNu(dim));
  }
}

bool scoreAllPairs(const ProfileDb& db, AvaMethod method, float* rowScores, std::ostream& out) {
  // Testing out before each row avoids aligning further rows once a write has failed.
  for (uint32_t i = 0; i < db.entryCount && out; ++i) {
    scoreRow(db, method, i, rowScores);
    writeScoreRow(out, rowScores, db.entryCount - 1 - i);
  }
  return static_cast<bool>(out);
}

bool scoreAllPairsOnAllCores(const ProfileDb& db, AvaMethod method, std::ostream& out) {
  // Borrows the arrays of db, which must stay in place until the scoring call returns.
  const ProfileSet set{db.dim, db.values, entryLengths(db), entryOffsets(db), db.entryCount};
  RowOutput output;
  output.format = [](const float* scores, uint32_t count, std::string& text) {
    // A fresh stream for each call keeps calls independent and uses the default float format,
    // whatever flags out carries.
    std::ostringstream row;
    writeScoreRow(row, scores, count);
    text = row.str();
  };
  output.write = [&out](const std::string& text) {
    out << text;
    // Flushing before the state is read lets a failed write show up at this row instead of a later
    // one.
    out.flush();
    return static_cast<bool>(out);
  };
  return scoreAllPairsFast(set, method == AvaMethod::Local ? PairMethod::Local : PairMethod::Global, output);
}

int processDB(const char* fileName, const char* methodText, AvaEngine engine) {
  AvaMethod method;
  if (!parseAvaMethod(methodText, method)) {
    std::cout << kAvaUsage << std::endl;
    return 1;
  }
  std::FILE* file = std::fopen(fileName, "rb");
  if (!file) return reportError("Error, DB file not found");

  ProfileDb db;
  const DbReadStatus status = readProfileDb(file, db);
  // A failed read leaves db without heap blocks, so only the file has to be closed.
  if (status != DbReadStatus::Ok) {
    std::fclose(file);
    return reportError(dbReadMessage(status));
  }
  // An empty database still asks for one float, because malloc(0) may return null and would look
  // like a lack of memory.
  float* rowScores = static_cast<float*>(std::malloc(sizeof(float) * (db.entryCount > 0 ? db.entryCount : 1)));
  if (!rowScores) {
    releaseProfileDb(db);
    std::fclose(file);
    return reportError(dbReadMessage(DbReadStatus::OutOfMemory));
  }

  if (method == AvaMethod::Local) normaliseEntries(db);
  const bool written = engine == AvaEngine::Fast ? scoreAllPairsOnAllCores(db, method, std::cout)
                                                  : scoreAllPairs(db, method, rowScores, std::cout);

  // Everything is released before the result is examined, so both exits below leave nothing open.
  std::free(rowScores);
  releaseProfileDb(db);
  std::fclose(file);
  if (!written) {
    // Standard output is what failed, so the message goes to standard error.
    std::cerr << "Error, cannot write the scores" << std::endl;
    return 2;
  }
  return 0;
}
