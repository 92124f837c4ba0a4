// The alignment of a query with one hit, as qelWeb reports it: the
// alignment columns of a hit row and the superposition of the query onto
// the hit.
#pragma once

#include <string>
#include <vector>

#include "compare_chains.h"
#include "hit_table.h"
#include "structure_chain.h"

struct QueryHitPair {
  uint32_t query = 0;  // residue of the query (0-based, chain order)
  uint32_t hit = 0;    // residue of the hit
};

struct AlignedHit {
  HitAlignment columns;              // aligned_length ... tm_target of the hit table
  float score = 0;                   // the method's raw score of the alignment
  Superposition superposition;       // x' = R x + t moves the query onto the hit
  std::vector<QueryHitPair> pairs;   // left to right
};

// Compares the hit (compareChains' chain a) with the query (chain b), as
// "qelOvO METHOD QUERY HIT" does. False with a reason.
bool alignHit(const ProfileMethod& method, const StructureChain& query, const StructureChain& hit, AlignedHit& out,
              std::string& error);
