// The named rows of a daemon's answer.
#pragma once

#include <string>
#include <vector>

#include "hit_table.h"
#include "names_file.h"
#include "search_wire.h"
#include "structure_chain.h"

struct AnswerRows {
  std::vector<HitRow> rows;
  std::vector<const NamesEntry*> entries;  // of each row; nullptr beyond the names file
  bool beyondNames = false;                // some hit's index has no names entry
};

// One row per record of the answer that is not an empty slot, in its order:
// rank the 1-based position in the answer, the target's path, chain and
// length from its names entry (target "?" when it has none), raw and
// normalised score from the daemon's (with kernelParam 1 the daemon's score
// is the normalised one and raw is derived from it, in single precision).
AnswerRows hitRowsOf(const std::string& queryPath, const StructureChain& query,
                     const std::vector<qel::_query_result>& hits, const NamesFile& names, int kernelParam);
