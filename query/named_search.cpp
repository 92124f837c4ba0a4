#include "named_search.h"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>
#include <thread>

#include "db_identity.h"
#include "hit_alignment.h"
#include "hit_table.h"
#include "names_file.h"
#include "normalised_score.h"
#include "query_limits.h"
#include "query_list.h"
#include "search_exchange.h"
#include "structure_argument.h"
#include "structure_file.h"

namespace {

enum ExitStatus { kDone = 0, kBadInput = 2, kNoAnswer = 3 };

bool readNames(const QueryOptions& options, NamesFile* names) {
  std::string error;
  if (!readNamesFile(options.namesFile, names, &error)) {
    std::cerr << "qelQuery: " << error << "\n";
    return false;
  }
  DbIdentity identity;
  if (!names->trailer.empty() && !parseIdentityLine(names->trailer, identity)) {
    std::cerr << "qelQuery: " << options.namesFile << ": line " << names->entries.size() + 1
              << " is not PATH<TAB>RESIDUES[<TAB>CHAIN]\n";
    return false;
  }
  NamesCheckResult check;
  if (!checkNamesIdentity(options.namesFile, databaseBeside(options.namesFile, options.dbFile), check, error)) {
    std::cerr << "qelQuery: " << error << "\n";
    return false;
  }
  if (check.verdict == NamesCheck::Mismatch) {
    std::cerr << "qelQuery: " << check.message << "; hits are not labelled\n";
    return false;
  }
  if (check.verdict == NamesCheck::NoIdentity) std::cerr << "qelQuery: warning: " << check.message << "\n";
  return true;
}

bool readQuery(const std::string& argument, uint32_t number, AlignedQuery* query) {
  const StructureSource source = parseStructureArgument(argument);
  const StructureRead read = readStructureFile(source.path, source.request);
  std::cerr << read.messages;
  if (read.error != StructureError::None) {
    std::cerr << "qelQuery: " << source.path << ": " << read.reason << "\n";
    return false;
  }
  if (read.chains.empty()) {
    std::cerr << "qelQuery: " << argument << ": no C-alpha atoms\n";
    return false;
  }
  if (read.chains.front().points.size() > qel::kMaxQueryLength) {
    std::cerr << "qelQuery: " << argument << ": " << read.chains.front().points.size()
              << " residues; the daemon takes at most " << qel::kMaxQueryLength << "\n";
    return false;
  }
  query->argument = argument;
  query->chain = read.chains.front();
  query->number = number;
  return true;
}

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Raw and normalised score from the daemon's: kernelParam 1 gives the
// normalised one (raw derived from it), anything else the raw one.
void setScores(int kernelParam, float score, uint32_t queryLength, uint32_t targetLength, HitRow* row) {
  if (kernelParam == 1) {
    row->norm = score;
    const float product =
        queryLength < 2 || targetLength < 2 ? 0.0f
                                            : static_cast<float>(queryLength - 1) * static_cast<float>(targetLength - 1);
    row->raw = score * std::sqrt(product);
  } else {
    row->raw = score;
    row->norm = normalisedLocalScore(score, queryLength, targetLength);
  }
}

// The processors this process may run on.
size_t usableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<size_t>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// Aligns the rows that have a names entry on every core; rows keep their
// order. The reason a row has no alignment, "" when it has one.
std::vector<std::string> alignRows(const HitAligner& aligner, const AlignedQuery& query,
                                   const std::vector<const NamesEntry*>& entries, std::vector<HitRow>* rows) {
  std::vector<std::string> reasons(rows->size());
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t r; (r = next++) < rows->size();)
      if (entries[r]) alignHit(aligner, query, *entries[r], &(*rows)[r], &reasons[r]);
  };
  const size_t threads = std::min<size_t>(rows->size(), usableCores());
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
  return reasons;
}

}  // namespace

int runNamedSearch(const QueryOptions& options) {
  NamesFile names;
  if (!readNames(options, &names)) return kBadInput;
  std::vector<std::string> arguments = options.queries;
  std::string error;
  if (!options.listFile.empty() && !readQueryList(options.listFile, &arguments, &error)) {
    std::cerr << "qelQuery: " << error << "\n";
    return kBadInput;
  }
  if (arguments.empty()) {
    std::cerr << "qelQuery: " << options.listFile << ": no queries\n";
    return kBadInput;
  }
  std::vector<AlignedQuery> queries(arguments.size());
  for (size_t q = 0; q < arguments.size(); ++q)
    if (!readQuery(arguments[q], static_cast<uint32_t>(q + 1), &queries[q])) return kBadInput;

  HitAligner aligner;
  aligner.method = findProfileMethod(options.method);
  aligner.namesDirectory = directoryOf(options.namesFile);
  aligner.superposeDir = options.superposeDir;
  aligner.format = options.superposeFormat == "cif" ? StructureFormat::mmcif : StructureFormat::pdb;
  if (!aligner.superposeDir.empty() && mkdir(aligner.superposeDir.c_str(), 0777) != 0 && errno != EEXIST) {
    std::cerr << "qelQuery: " << aligner.superposeDir << ": " << std::strerror(errno) << "\n";
    return kBadInput;
  }

  TableFormat format = TableFormat::tsv;
  parseTableFormat(options.format, &format);
  TableSink sink;
  beginTable(&sink, std::cout, format, hitColumns(options.align));
  int status = kDone;
  bool beyondNames = false;
  for (const AlignedQuery& query : queries) {
    std::vector<qel::_query_result> hits;
    if (!searchDaemon(options, query.chain.points, &hits, &error)) {
      std::cerr << "qelQuery: " << query.argument << ": " << error << "\n";
      status = kNoAnswer;
      break;
    }
    const uint32_t queryLength = static_cast<uint32_t>(query.chain.points.size());
    std::vector<HitRow> rows;
    std::vector<const NamesEntry*> entries;
    for (size_t rank = 0; rank < hits.size(); ++rank) {
      const qel::_query_result& hit = hits[rank];
      if (hit.index == qel::kNoSequence) continue;
      HitRow row;
      row.query = parseStructureArgument(query.argument).path;
      row.queryChain = query.chain.chain;
      row.rank = static_cast<uint32_t>(rank + 1);
      row.index = hit.index;
      row.queryLength = queryLength;
      const NamesEntry* entry = hit.index < names.entries.size() ? &names.entries[hit.index] : nullptr;
      if (entry) {
        row.target = entry->path;
        row.targetChain = entry->chain;
        row.targetLength = entry->residues;
      } else {
        row.target = "?";
        beyondNames = true;
      }
      setScores(options.kernelParam, hit.score, queryLength, row.targetLength, &row);
      rows.push_back(std::move(row));
      entries.push_back(entry);
    }
    if (options.align) {
      const std::vector<std::string> reasons = alignRows(aligner, query, entries, &rows);
      for (size_t r = 0; r < rows.size(); ++r)
        if (!reasons[r].empty())
          std::cerr << "qelQuery: warning: hit " << rows[r].rank << " of " << query.argument << ": " << reasons[r]
                    << "; no alignment\n";
    }
    for (const HitRow& row : rows) writeRow(&sink, hitCells(row, options.align));
  }
  endTable(&sink);
  if (beyondNames) {
    std::cerr << "qelQuery: " << options.namesFile << " has " << names.entries.size()
              << " entries, fewer than the database: not its names file?\n";
    if (status == kDone) status = kBadInput;
  }
  return status;
}
