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
#include "hit_filter.h"
#include "hit_refine.h"
#include "hit_table.h"
#include "names_file.h"
#include "normalised_score.h"
#include "search_wire.h"
#include "query_list.h"
#include "same_fold.h"
#include "search_background.h"
#include "search_exchange.h"
#include "served_names.h"
#include "structure_argument.h"
#include "structure_file.h"

namespace {

enum ExitStatus { kDone = 0, kBadInput = 2, kNoAnswer = 3 };

bool readNames(const QueryOptions& options, NamesFile* names) {
  std::string error;
  NamesReading reading;
  reading.identityOnly = true;
  if (!readNamesFile(options.namesFile, names, &error, reading)) {
    std::cerr << "qelQuery: " << error << "\n";
    return false;
  }
  return true;
}

bool readQuery(const std::string& argument, uint32_t number, AlignedQuery* query) {
  const StructureSource source = parseStructureArgument(argument);
  const StructureRead read = readStructureFile(source.path, source.request);
  std::cerr << namedMessages(read.messages, "qelQuery: " + source.path + ": ");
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
  const size_t threads = std::min<size_t>(rows->size(), options.threads ? options.threads : usableCores());
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
  return done;
}

std::vector<std::string> refinedColumns() {
  return {"profile_rank", "tm_refined_query", "tm_refined_target", "rmsd_refined", "aligned_refined",
          "profile_evalue"};
}

std::vector<TableCell> rowCells(const QueryOptions& options, const HitRow& row, uint32_t profileRank,
                                const RowWork& work, const std::optional<double>& profileEvalue) {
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
  cells.push_back(profileEvalue ? numberCell(*profileEvalue) : emptyCell());
  return cells;
}

// Raw score of a daemon record (kernelParam 1 answers normalised scores).
float rawScoreOf(int kernelParam, float score, uint32_t queryLength, uint32_t targetLength) {
  HitRow row;
  setScores(kernelParam, score, queryLength, targetLength, &row);
  return row.raw;
}

// The background of one query's answer: every record's raw score against
// the names' lengths (the daemon scores the query as the -sw2 method does).
ScoreBackground answerBackground(const QueryOptions& options, const std::vector<qel::_query_result>& hits,
                                 const std::vector<uint32_t>& lengths, uint32_t queryLength) {
  std::vector<uint32_t> indices;
  std::vector<float> raws;
  indices.reserve(hits.size());
  raws.reserve(hits.size());
  for (const qel::_query_result& hit : hits) {
    if (hit.index == qel::kNoSequence || hit.index >= lengths.size()) continue;
    indices.push_back(hit.index);
    raws.push_back(rawScoreOf(options.kernelParam, hit.score, queryLength, lengths[hit.index]));
  }
  BackgroundOptions fit;
  fit.method = "-sw2";
  return fitSearchBackground(indices, raws, lengths, queryLength, fit);
}

std::optional<double> knownValue(double value) {
  if (std::isnan(value)) return std::nullopt;
  return value;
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
  const NamesVerdict verdict = checkServedNames(options, std::cerr);
  if (!verdict.usable) return kBadInput;

  HitAligner aligner;
  aligner.method = findProfileMethod(options.method);
  aligner.namesFile = options.namesFile;
  aligner.superposeDir = options.superposeDir;
  aligner.format = options.superposeFormat == "cif" ? StructureFormat::mmcif : StructureFormat::pdb;
  if (!aligner.superposeDir.empty() && mkdir(aligner.superposeDir.c_str(), 0777) != 0 && errno != EEXIST) {
    std::cerr << "qelQuery: " << aligner.superposeDir << ": " << std::strerror(errno) << "\n";
    return kBadInput;
  }

  // Every entry's score up to the daemon's limit, for the fit of each query's background.
  QueryOptions searchOptions = options;
  searchOptions.resultCount = fitRecordCount(options.resultCount, names.entries.size(), qel::kMaxResultCount);
  std::vector<uint32_t> lengths;
  lengths.reserve(names.entries.size());
  for (const NamesEntry& e : names.entries) lengths.push_back(e.residues);
  HitFilter filter;
  filter.maxEvalue = options.maxEvalue;
  filter.minProb = options.minProb;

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
  for (const AlignedQuery& query : queries) {
    std::vector<qel::_query_result> hits;
    bool mismatch = false;
    if (!searchWithNames(searchOptions, verdict, query.chain.points, &hits, &error, &mismatch)) {
      std::cerr << "qelQuery: " << query.argument << ": " << error << "\n";
      status = mismatch ? kBadInput : kNoAnswer;
      break;
    }
    const uint32_t queryLength = static_cast<uint32_t>(query.chain.points.size());
    const ScoreBackground background = answerBackground(options, hits, lengths, queryLength);
    if (hits.size() > options.resultCount) hits.resize(options.resultCount);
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
      if (entry) {
        row.evalue = knownValue(profileEvalue(background, row.raw, row.targetLength));
        if (row.evalue) row.evalueSource = backgroundSourceName(background.source);
      }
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
      const RowWork& done = work[order[k]];
      const uint32_t profileRank = row.rank;
      const std::optional<double> profileE = row.evalue;
      if (options.refine) {
        row.rank = static_cast<uint32_t>(k + 1);
        // The refined hit's own E-value and probability; none for a hit not refined.
        row.evalue.reset();
        row.evalueSource.clear();
        if (done.refined) {
          const RefinedScores refined{done.refinement.tmByQuery, done.refinement.tmByTarget, row.queryLength,
                                      row.targetLength};
          row.evalue = knownValue(refinedEvalue(refined, names.entries.size()));
          row.prob = knownValue(sameFoldProbability(refined));
          if (row.evalue) row.evalueSource = "refined";
        }
      }
      if (!filter.keeps(row.evalue.value_or(NAN), row.prob.value_or(NAN))) continue;
      writeRow(&sink, rowCells(options, row, profileRank, done, profileE));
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
