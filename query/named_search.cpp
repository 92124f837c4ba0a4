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

#include "batch_search.h"
#include "db_identity.h"
#include "hit_alignment.h"
#include "hit_refine.h"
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

// What the alignment and refinement of one row gave.
struct RowWork {
  std::string reason;  // why the row has neither, "" when it has them
  bool refined = false;
  RefinedHit refinement;
};

void workOnRow(const QueryOptions& options, const HitAligner& aligner, const AlignedQuery& query,
               const NamesEntry& entry, HitRow* row, RowWork* work) {
  std::string path;
  StructureChain target;
  if (!readHitChain(aligner, entry, &path, &target, &work->reason)) return;
  if (options.align && !alignHit(aligner, query, path, target, row, &work->reason)) return;
  if (!options.refine) return;
  if (target.points.size() < kMinRefinedLength || query.chain.points.size() < kMinRefinedLength) {
    work->reason = path + ": fewer than " + std::to_string(kMinRefinedLength) + " residues to refine";
    return;
  }
  work->refinement = refineHit(*aligner.method, query.chain.points, target.points);
  work->refined = true;
}

// Aligns and refines the rows that have a names entry on every core; rows
// keep their order.
std::vector<RowWork> workOnRows(const QueryOptions& options, const HitAligner& aligner, const AlignedQuery& query,
                                const std::vector<const NamesEntry*>& entries, std::vector<HitRow>* rows) {
  std::vector<RowWork> done(rows->size());
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t r; (r = next++) < rows->size();)
      if (entries[r]) workOnRow(options, aligner, query, *entries[r], &(*rows)[r], &done[r]);
  };
  const size_t threads = std::min<size_t>(rows->size(), usableCores());
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
  return done;
}

std::vector<std::string> refinedColumns() {
  return {"profile_rank", "tm_refined_query", "tm_refined_target", "rmsd_refined", "aligned_refined"};
}

std::vector<TableCell> rowCells(const QueryOptions& options, const HitRow& row, uint32_t profileRank,
                                const RowWork& work) {
  std::vector<TableCell> cells = hitCells(row, options.align);
  if (!options.refine) return cells;
  cells.push_back(integerCell(profileRank));
  if (work.refined) {
    cells.push_back(numberCell(work.refinement.tmByQuery));
    cells.push_back(numberCell(work.refinement.tmByTarget));
    cells.push_back(numberCell(work.refinement.rmsd));
    cells.push_back(integerCell(work.refinement.alignedLength));
  } else {
    cells.resize(cells.size() + 4);
  }
  return cells;
}

// Refined rows by refined TM-score by the query's length (ties: lower
// index), then the others in the daemon's order.
std::vector<size_t> refinedOrder(const std::vector<HitRow>& rows, const std::vector<RowWork>& work) {
  std::vector<size_t> order(rows.size());
  for (size_t r = 0; r < order.size(); ++r) order[r] = r;
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    if (work[x].refined != work[y].refined) return work[x].refined;
    if (!work[x].refined) return false;
    const double tx = work[x].refinement.tmByQuery, ty = work[y].refinement.tmByQuery;
    return tx > ty || (tx == ty && rows[x].index < rows[y].index);
  });
  return order;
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
  std::vector<std::string> columns = hitColumns(options.align);
  if (options.refine) {
    const std::vector<std::string> more = refinedColumns();
    columns.insert(columns.end(), more.begin(), more.end());
  }
  beginTable(&sink, std::cout, format, columns);
  int status = kDone;
  bool beyondNames = false;
  // With --batch every query goes in one request, before any row.
  std::vector<BatchHits> batched;
  if (options.batch) {
    std::vector<const std::vector<_point>*> chains;
    for (const AlignedQuery& query : queries) chains.push_back(&query.chain.points);
    if (!searchDaemonBatch(options, chains, &batched, &error)) {
      std::cerr << "qelQuery: " << error << "\n";
      endTable(&sink);
      return kNoAnswer;
    }
  }
  for (size_t q = 0; q < queries.size(); ++q) {
    const AlignedQuery& query = queries[q];
    std::vector<qel::_query_result> hits;
    if (options.batch) {
      hits = std::move(batched[q].hits);
    } else if (!searchDaemon(options, query.chain.points, &hits, &error)) {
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
    std::vector<RowWork> work(rows.size());
    if (options.align || options.refine) {
      work = workOnRows(options, aligner, query, entries, &rows);
      for (size_t r = 0; r < rows.size(); ++r)
        if (!work[r].reason.empty())
          std::cerr << "qelQuery: warning: hit " << rows[r].rank << " of " << query.argument << ": "
                    << work[r].reason << (options.refine ? "; no alignment, not refined\n" : "; no alignment\n");
    }
    std::vector<size_t> order(rows.size());
    for (size_t r = 0; r < order.size(); ++r) order[r] = r;
    if (options.refine) order = refinedOrder(rows, work);
    for (size_t k = 0; k < order.size(); ++k) {
      HitRow row = rows[order[k]];
      const uint32_t profileRank = row.rank;
      if (options.refine) row.rank = static_cast<uint32_t>(k + 1);
      writeRow(&sink, rowCells(options, row, profileRank, work[order[k]]));
    }
  }
  endTable(&sink);
  if (beyondNames) {
    std::cerr << "qelQuery: " << options.namesFile << " has " << names.entries.size()
              << " entries, fewer than the database: not its names file?\n";
    if (status == kDone) status = kBadInput;
  }
  return status;
}
