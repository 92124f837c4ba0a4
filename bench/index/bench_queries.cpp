/*
 * Turns the names file of a benchmark database into labelled query chains. An entry is classed by
 * its name alone: a decoy name leaves sid empty and the chain is rebuilt from seed and length,
 * while other names get a sid that is read as a structure file. The query selection relies on that
 * empty sid to tell decoys from SCOP40 domains.
 */
#include "bench_queries.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "decoy_chains.h"
#include "fit_folds.h"
#include "structure_file.h"

std::vector<BenchEntry> readBenchEntries(const std::string& namesPath) {
  std::vector<BenchEntry> entries;
  std::ifstream in(namesPath);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("#qel-db", 0) == 0) continue;
    std::istringstream fields(line);
    BenchEntry e;
    std::string residues;
    std::getline(fields, e.name, '\t');
    std::getline(fields, residues, '\t');
    e.length = uint32_t(std::strtoul(residues.c_str(), nullptr, 10));
    uint64_t seed;
    uint32_t length;
    // Without a slash, rfind gives npos and npos + 1 wraps to 0, so the whole name becomes the
    // sid.
    if (!parseDecoyName(e.name, &seed, &length)) e.sid = e.name.substr(e.name.rfind('/') + 1);
    entries.push_back(e);
  }
  return entries;
}

std::map<std::string, std::string> readScopClasses(const std::string& lookupPath) {
  std::map<std::string, std::string> sccsOf;
  std::ifstream in(lookupPath);
  for (std::string sid, sccs; in >> sid >> sccs;) sccsOf[sid] = sccs;
  return sccsOf;
}

int scopLevel(const std::string& a, const std::string& b) {
  // An empty class is unrelated even to another empty one. Against a.1.2.3, a.1.2.4 gives 1,
  // a.1.3.1 gives 2 and a.2.1.1 gives 3.
  if (a.empty() || b.empty() || sccsPrefix(a, 2) != sccsPrefix(b, 2)) return 3;
  if (sccsPrefix(a, 3) != sccsPrefix(b, 3)) return 2;
  return a == b ? 0 : 1;
}

std::vector<_point> benchEntryChain(const BenchEntry& entry, const std::string& scopDir) {
  uint64_t seed;
  uint32_t length;
  if (parseDecoyName(entry.name, &seed, &length)) return decoyChain(seed, length);
  const StructureRead read = readStructureFile(scopDir + "/" + entry.sid);
  return read.chains.empty() ? std::vector<_point>() : read.chains.front().points;
}

std::vector<BenchQuery> benchQueries(const std::vector<BenchEntry>& entries,
                                     const std::map<std::string, std::string>& sccsOf, const std::string& scopDir,
                                     uint32_t scopQueries, uint32_t generated, size_t* heldOut) {
  // Held-out folds: every second fold in sorted order, starting with the
  // second (index/fit_letters.cpp fitted the letters on the others).
  std::set<std::string> folds;
  for (const auto& [sid, sccs] : sccsOf) folds.insert(sccsPrefix(sccs, 2));
  const std::set<std::string> fit = lettersFitFolds(folds);
  std::vector<std::string> scopIds;
  for (const BenchEntry& e : entries) {
    if (e.sid.empty()) continue;
    // A domain absent from the lookup is dropped, since its fold cannot be checked against the
    // fitted ones.
    const auto sccs = sccsOf.find(e.sid);
    if (sccs != sccsOf.end() && !fit.count(sccsPrefix(sccs->second, 2))) scopIds.push_back(e.sid);
  }
  std::sort(scopIds.begin(), scopIds.end());
  *heldOut = scopIds.size();
  std::vector<BenchQuery> queries;
  // 1000 domains and 300 queries give step 3, so the picks are 0, 3, 6 up to 897. The outer max
  // keeps the step above 0 when there are fewer domains than queries.
  const size_t scopStep = std::max<size_t>(1, scopIds.size() / std::max<uint32_t>(1, scopQueries));
  for (size_t k = 0; k < scopIds.size() && queries.size() < scopQueries; k += scopStep) {
    const StructureRead read = readStructureFile(scopDir + "/" + scopIds[k]);
    if (!read.chains.empty()) queries.push_back({"scop", scopIds[k], read.chains.front().points});
  }
  std::vector<uint32_t> decoys;
  for (uint32_t t = 0; t < entries.size(); ++t)
    if (entries[t].sid.empty()) decoys.push_back(t);
  for (uint32_t g = 0; g < generated; ++g) {
    if (g % 2 == 0 && !decoys.empty()) {
      // Widening g keeps the product from wrapping at 32 bits: g = 2 with 1000 decoys picks
      // 5308871522 % 1000 = 522.
      const BenchEntry& e = entries[decoys[(uint64_t(g) * 2654435761u) % decoys.size()]];
      queries.push_back({"copy", "", perturbedChain(benchEntryChain(e, scopDir), 1.0, 1000 + g)});
    } else {
      // Even g also lands here when the database has no decoys.
      queries.push_back({"new", "", decoyChain(900000000000ull + g, 300)});
    }
  }
  return queries;
}

std::string lengthClass(size_t residues) {
  return residues < 120 ? "<120" : residues < 250 ? "120-249" : ">=250";
}
