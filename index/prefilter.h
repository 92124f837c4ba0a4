// Candidates of a query from the word index: the query's words and the
// words that score close to them (similar words) are looked up; each
// entry's hits gather on a few diagonal bands, and the entries with the
// best bands have those bands' diagonals scored without gaps on the exact
// profiles (the aligners' cell values along the diagonal, its best run).
// The best diagonal score is the prefilter score; the entries with the best
// ones are the candidates that the exact kernel then scores (docs/index.md).
#pragma once

#include <cstdint>
#include <vector>

#include "word_index.h"
#include "worker_pool.h"

struct PrefilterSettings {
  // A word of the index is looked up for a query word when the sum of their
  // letter scores (half bits) is at least this.
  int similarWordScore = 30;
  // An entry's hits gather on up to four diagonal bands: a hit adds its
  // score to the band whose diagonal is at most this far from its own.
  int band = 8;
  // At most this share of the database is scored on diagonals, the entries
  // with the best hit sums (those of the lowest sum that would pass it are
  // left out) ...
  double diagonalShare = 0.3;
  // ... on the diagonals whose hits sum to at least this.
  int slotScore = 1;
};

// One entry's prefilter score.
struct EntryScore {
  uint32_t entry;
  float score;
};

// The database's profiles, normalised, as the index's entries hold them:
// entry t is records[t].length residues at values + 2 x records[t].start.
struct EntryProfiles {
  const uint32_t* records = nullptr;  // start, length of each entry (the index records of "qel-sw.db")
  const float* values = nullptr;
};

// A query word and a similar word to look up, with their score.
struct QueryWord {
  uint32_t position;  // residue of the query where the word starts
  uint32_t word;
  int32_t score;
};

// The words to look up for a query of length residues (letters from
// profileLetters of its normalised profile), in increasing position.
std::vector<QueryWord> similarWords(const uint8_t* letters, uint32_t length, int minimumScore);

// Prefilter scores of every entry with at least one hit, in entry order,
// for a normalised query profile (length x 2 floats). The entries are
// shared out over pool's threads by ranges; the scores do not depend on the
// number of threads.
std::vector<EntryScore> prefilterScores(const WordIndex& index, const EntryProfiles& profiles,
                                        const float* normalisedProfile, uint32_t length,
                                        const PrefilterSettings& settings, WorkerPool* pool);

// The best of diagonalScore over count (at most 4) diagonals of one entry,
// in one pass along the query.
float bestDiagonalScore(const float* query, uint32_t queryLength, const float* entry, uint32_t entryLength,
                        const int32_t* diagonals, int count);

// The best ungapped run of the local method's cell values (1 - nu x
// position distance) along diagonal (query residue - entry residue) of
// query (queryLength residues) and entry (entryLength), both normalised.
float diagonalScore(const float* query, uint32_t queryLength, const float* entry, uint32_t entryLength,
                    int32_t diagonal);
