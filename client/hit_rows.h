// The named rows of a daemon's answer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hit_table.h"
#include "names_file.h"
#include "search_wire.h"
#include "structure_chain.h"

// Raw and normalised score of a row from the daemon's score: with
// kernelParam 1 it is the normalised one and raw is derived from it (in
// single precision), otherwise the raw one.
void setHitScores(int kernelParam, float score, uint32_t queryLength, uint32_t targetLength, HitRow* row);

struct AnswerRows {
  std::vector<HitRow> rows;
  std::vector<const NamesEntry*> entries;  // of each row; nullptr beyond the names file
  bool beyondNames = false;                // some hit's index has no names entry
};

// One row per record of the answer that is not an empty slot, in its order:
// rank the 1-based position in the answer, the target's path, chain and
// length from its names entry (target "?" when it has none), raw and
// normalised score by setHitScores.
AnswerRows hitRowsOf(const std::string& queryPath, const StructureChain& query,
                     const std::vector<qel::_query_result>& hits, const NamesFile& names, int kernelParam);
