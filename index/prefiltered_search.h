// One query searched through the prefilter: candidates from the word index,
// their exact scores from the search kernel on the device, ranked. Every
// score it reports is the exhaustive search's score for that entry, bit for
// bit; entries the prefilter does not choose are not reported.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "candidate_choice.h"
#include "db_file.h"
#include "qel.h"
#include "word_index.h"
#include "worker_pool.h"

struct PrefilteredAnswer {
  std::vector<qel::_query_result> results;  // resultCount records, best first
  uint32_t scored = 0;                      // candidates scored on the device
};

// A database served with its index.
struct IndexedDatabase {
  qel::_sequences_descs* db = nullptr;          // on the device
  const qel::IndexRecord* records = nullptr;    // its index records on the host
  const WordIndex* index = nullptr;
  EntryProfiles profiles;                       // the database's values on the host
  // Its residue codes: when given, the candidates come from the gapped
  // prefilter score of every entry; otherwise from the word index.
  const CodedDatabase* coded = nullptr;
};

// The candidates of the raw query profile (length x 2 floats, as
// laplaceSeq gives it), the first half of prefilteredSearch: no device,
// pool for the prefilter.
std::vector<uint32_t> prefilteredCandidates(const IndexedDatabase& database, const float* profile, uint32_t length,
                                            uint32_t resultCount, int kernelParam,
                                            const PrefilteredSearchSettings& settings, WorkerPool* pool);

// The second half: candidates scored on the device (the engine's queue)
// and ranked. False, with *why, after a device failure.
bool scorePrefilteredCandidates(const IndexedDatabase& database, const float* profile, uint32_t length,
                                const std::vector<uint32_t>& candidates, uint32_t resultCount, int kernelParam,
                                PrefilteredAnswer* answer, std::string* why);

// Searches the raw query profile (length x 2 floats, as laplaceSeq gives
// it) for resultCount hits ranked as rankCandidates does. Uses the engine's
// queue (useDeviceContext) and pool for the prefilter. False, with *why,
// after a device failure (the engine's status named).
bool prefilteredSearch(const IndexedDatabase& database, const float* profile, uint32_t length, uint32_t resultCount,
                       int kernelParam, const PrefilteredSearchSettings& settings, WorkerPool* pool,
                       PrefilteredAnswer* answer, std::string* why);
