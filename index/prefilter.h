// Candidates of a query from the word index: the query's words and the
// words that score close to them (similar words) are looked up; each
// entry's hits are chained along nearby diagonals, and the diagonal of its
// best chain is scored without gaps on the exact profiles (the aligners'
// cell values along it, the best run). That diagonal score is the
// prefilter score; the entries with the best ones are the candidates that
// the exact kernel then scores (docs/index.md).
#pragma once

#include <cstdint>
#include <vector>

#include "word_index.h"
#include "worker_pool.h"

struct PrefilterSettings {
  // A word of the index is looked up for a query word when the sum of their
  // letter scores (half bits) is at least this.
  int similarWordScore = 26;
  // Hits on diagonals at most this far apart chain together ...
  int chainBand = 8;
  // ... at a cost per diagonal step (half bits) ...
  int diagonalStepCost = 2;
  // ... and per query residue between two hits beyond the word length.
  int skippedResidueCost = 1;
  // A word found more often than its letters' shares predict scores less:
  // weight x 2 log2(found / predicted) half bits less (0: no correction).
  double commonWordWeight = 0.0;
  // Hits of a word whose corrected score falls below this are not taken.
  int correctedWordScore = 26;
  // Entries whose best chain scores less are not scored on their diagonal.
  int chainScore = 1;
  // The diagonals this far on either side of the best chain's are scored too.
  int diagonalReach = 0;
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

// The best ungapped run of the local method's cell values (1 - nu x
// position distance) along diagonal (query residue - entry residue) of
// query (queryLength residues) and entry (entryLength), both normalised.
float diagonalScore(const float* query, uint32_t queryLength, const float* entry, uint32_t entryLength,
                    int32_t diagonal);
