// The entries and queries of the prefilter benchmarks (search_bench,
// prefilter_study): a decoy database's names, SCOP40 queries of the folds
// the letters were not fitted on, and generated queries.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "chain.h"

struct BenchEntry {
  std::string name;
  uint32_t length = 0;
  std::string sid;  // SCOP40 id, "" for a decoy
};

struct BenchQuery {
  std::string label;  // "scop", "copy" (a noisy copy of a decoy) or "new" (a new 300-residue decoy)
  std::string sid;
  std::vector<_point> chain;
};

// The entries of a database's names file.
std::vector<BenchEntry> readBenchEntries(const std::string& namesPath);

// sid -> class.fold.superfamily.family of SCOP40's lookup.tsv.
std::map<std::string, std::string> readScopClasses(const std::string& lookupPath);

// 0 family, 1 superfamily, 2 fold, 3 other (or a decoy).
int scopLevel(const std::string& a, const std::string& b);

// The chain of an entry: rebuilt for a decoy, read for a SCOP40 domain.
std::vector<_point> benchEntryChain(const BenchEntry& entry, const std::string& scopDir);

// Up to scopQueries SCOP40 domains of the database from the folds the
// letters were not fitted on (evenly spaced in sid order), then generated
// queries: even ones noisy copies (1 A) of database decoys, odd ones new
// 300-residue decoys. *heldOut receives the count of such domains.
std::vector<BenchQuery> benchQueries(const std::vector<BenchEntry>& entries,
                                     const std::map<std::string, std::string>& sccsOf, const std::string& scopDir,
                                     uint32_t scopQueries, uint32_t generated, size_t* heldOut);

// "<120", "120-249" or ">=250".
std::string lengthClass(size_t residues);
