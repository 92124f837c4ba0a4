// How many of a query's best prefilter entries the exact kernel scores: a
// floor, then every entry whose prefilter score stands out from the
// query's typical score, within a ceiling of work. Floor and ceiling are
// counted in cells (query residues x entry residues), so a short query gets
// more candidates for the same time.
#pragma once

#include <cstdint>
#include <vector>

#include "gapped_scan.h"
#include "prefilter.h"
#include "word_index.h"
#include "worker_pool.h"

struct CandidatePolicy {
  // The floor: the best entries until their cells reach floorCells, at
  // least floorEntries of them (and at least the results wanted), entries
  // without a prefilter score last.
  uint64_t floorCells = 1000000000;
  uint32_t floorEntries = 1000;
  // Beyond the floor, an entry whose score is at least the median score of
  // the entries with hits plus significance times their spread (1.4826 x
  // the median absolute deviation, at least 0.1; both from at most 32,768
  // of the scores, evenly spaced in entry order) ...
  double significance = 6.0;
  // ... as long as all candidates stay within ceilingCells.
  uint64_t ceilingCells = 4000000000;
};

// The candidates (database positions), best prefilter score first, equal
// scores by lower position. scores: prefilterScores' (any order); lengths:
// residues of each of the entryCount entries. When the entries with a
// score do not fill the floor, the others fill it in database order (so a
// database smaller than the floor is searched whole).
std::vector<uint32_t> chooseCandidates(std::vector<EntryScore> scores, const uint32_t* lengths, uint32_t entryCount,
                                       uint32_t queryLength, uint32_t resultCount, const CandidatePolicy& policy);

// Everything that decides a query's candidates.
struct PrefilteredSearchSettings {
  PrefilterSettings prefilter;
  CandidatePolicy candidates;
};

// The candidates of a query as the daemon chooses them, for searches in
// process too (no device needed): profiles are the entries' normalised
// profiles, normalisedProfile the query's, length x 2 floats divided by
// their means (divideByAvg); pool may be null.
std::vector<uint32_t> prefilterCandidates(const WordIndex& index, const EntryProfiles& profiles,
                                          const float* normalisedProfile, uint32_t length,
                                          uint32_t resultCount, const PrefilteredSearchSettings& settings,
                                          WorkerPool* pool);

// The candidates of a query from the gapped prefilter score of every entry
// of coded (gapped_scan.h): ranked by that score, divided like the kernel's
// by sqrt((query length - 1) x (entry length - 1)) when kernelParam is 1,
// then chosen by policy as chooseCandidates does. lengths: residues of each
// entry; pool may be null.
std::vector<uint32_t> gappedCandidates(const CodedDatabase& coded, const uint32_t* lengths,
                                       const float* normalisedProfile, uint32_t length, uint32_t resultCount,
                                       int kernelParam, const CandidatePolicy& policy, WorkerPool* pool);
