// Exact scores of chosen database positions: the search kernel launched over
// those positions only, so each score is, bit for bit, the one a launch over
// the whole database gives the same position.
#pragma once

#include <cstdint>

#include "db_file.h"
#include "qel.h"

namespace qel {

// One query held on the device while blocks of candidates are scored.
struct CandidateQuery {
  cl_mem buffer = nullptr;
  uint32_t length = 0;
  int kernelParam = 0;
};

// Copies the query profile (length x 2 floats, not normalised: the kernel
// normalises it) to the device. Refuses lengths of 0 or above
// kMaxQueryLength; the status.
cl_int openCandidateQuery(const float* profile, uint32_t length, int kernelParam, CandidateQuery* query);

// Releases the query's buffer (when held).
void closeCandidateQuery(CandidateQuery* query);

// Scores positions[0 .. count) of db with one launch: scores[k] is the score
// of positions[k]. records are db's index records as on the host; every
// position must be below db->sequenceCount and appear once. Uses the
// engine's queue and context (useDeviceContext). The status; scores are
// unset after a failure.
cl_int scoreCandidates(_sequences_descs* db, const IndexRecord* records, const CandidateQuery& query,
                       const uint32_t* positions, uint32_t count, float* scores);

// The wanted best of count scored candidates into results: higher scores
// first, equal scores by the lower position, not-a-number scores last (by
// position too). Slots beyond count get {kNoSequence, -infinity}.
void rankCandidates(const uint32_t* positions, const float* scores, uint32_t count, uint32_t wanted,
                    _query_result* results);

}  // namespace qel
