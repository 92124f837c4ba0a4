// Reading a qelAvA database as qelAvA does, normalised for the local method.
#pragma once

#include <string>

#include "ava_method.h"
#include "pair_scores.h"
#include "profile_db.h"

// 0 on success (db then owns its blocks); otherwise 2 with the line qelAvA
// prints for that file in message, and db holds nothing.
int loadAvaDb(const std::string& path, AvaMethod method, ProfileDb& db, std::string& message);

inline ProfileSet profileSetOf(const ProfileDb& db) {
  return ProfileSet{db.dim, db.values, entryLengths(db), entryOffsets(db), db.entryCount};
}

inline PairMethod pairMethodOf(AvaMethod method) {
  return method == AvaMethod::Local ? PairMethod::Local : PairMethod::Global;
}

// A fingerprint of the database's header, lengths and values, to tell whether
// two processes read the same file.
uint64_t dbFingerprint(const ProfileDb& db);
