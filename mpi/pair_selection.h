// Top K partners per entry and/or every partner at or above a minimum score,
// gathered from rows of the all-pairs triangle without holding the matrix.
#pragma once

#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

#include "background_sample.h"
#include "names_file.h"
#include "table_writer.h"

struct SelectionRule {
  uint32_t topK = 0;  // 0: no limit
  bool hasMin = false;
  float minScore = 0.0f;  // kept when the raw score >= minScore
  bool hasMinNorm = false;
  float minNorm = 0.0f;   // kept when the normalised score >= minNorm
  bool byNorm = false;    // ranked (and the top K kept) by the normalised score
  bool local = false;     // the method, for the normalised score
  const uint32_t* lengths = nullptr;  // entry lengths, for the normalised score
  bool needsNorm() const { return hasMinNorm || byNorm; }
};

struct Candidate {
  float score;
  uint32_t partner;
};

// The order of the table within an entry: higher score first, NaN after
// every number, equal scores by partner ascending.
inline bool ranksBefore(const Candidate& a, const Candidate& b) {
  const bool aNan = a.score != a.score, bNan = b.score != b.score;
  if (aNan != bNan) return bNan;
  if (!aNan && a.score != b.score) return a.score > b.score;
  return a.partner < b.partner;
}

// The order of the table within entry's rows under rule: ranksBefore, or
// with byNorm the normalised score first (NaN after every number), then
// ranksBefore.
bool ranksBefore(const SelectionRule& rule, uint32_t entry, const Candidate& a, const Candidate& b);

// Every entry's candidates so far: at most topK each (the best by
// ranksBefore), or all that pass the minimum when there is no K.
struct CandidateStore {
  SelectionRule rule;
  uint32_t count = 0;
  std::vector<Candidate> best;   // topK per entry when topK > 0
  std::vector<uint32_t> sizes;   // ... how many of them are filled
  std::vector<std::vector<Candidate>> kept;  // when topK == 0
  const uint32_t* lengths = nullptr;   // the entries' lengths, for the E-values' samples
  BackgroundSamples samples;           // of every entry's scores, when lengths is set
  std::mutex lock;
};

// lengths (kept, not copied): also sample every entry's scores for its background.
void initCandidateStore(CandidateStore& store, const SelectionRule& rule, uint32_t count,
                        const uint32_t* lengths = nullptr);

// Row i's scores (scores[j - i - 1] for pair (i, j)) offered to entry i and to
// each partner j. Safe from several threads at once.
void offerRow(CandidateStore& store, uint32_t i, const float* scores, uint32_t count);

// Adds one candidate for entry (not locked).
void offerCandidate(CandidateStore& store, uint32_t entry, const Candidate& c);

// The candidates held for entry, in no particular order.
std::vector<Candidate> candidatesOf(const CandidateStore& store, uint32_t entry);

// Sorts by ranksBefore and keeps what the rule selects.
void finishSelection(const SelectionRule& rule, std::vector<Candidate>& candidates);

// The same for the candidates of entry, in the rule's order.
void finishSelection(const SelectionRule& rule, uint32_t entry, std::vector<Candidate>& candidates);

// The table rows of entry i from its finished selection, on a table begun
// with kPairColumns, the E-values from entry i's background; with a
// maxEvalue (not NaN) only the rows of an E-value of at most it.
void writeEntryRows(TableSink* sink, uint32_t i, const std::vector<Candidate>& selected,
                    const std::vector<NamesEntry>& names, const uint32_t* lengths, bool local,
                    const ScoreBackground& background = ScoreBackground(), double maxEvalue = NAN);

// The options of an all-pairs table's background fits.
BackgroundOptions pairBackgroundOptions(bool local, unsigned dim);
