/*
 * Runs the named table from the names file to the exit status. Inputs are read and checked first,
 * then the queries are searched, either in one batch beforehand or one by one. Each query's hits
 * become rows: a score background is fitted, hit chains are read and refined in parallel, rows are
 * reordered and cut, the kept ones aligned, and the rows that pass the filter written. Parallel
 * steps write only to their own row's slot, and warnings wait until the threads have joined.
 */
#include "named_search.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>
#include <thread>

#include "answer_background.h"
#include "batch_exchange.h"
#include "db_identity.h"
#include "hit_alignment.h"
#include "hit_columns.h"
#include "hit_rows.h"
#include "hit_filter.h"
#include "hit_table.h"
#include "pair_refinement.h"
#include "same_fold.h"
#include "search_background.h"
#include "search_set.h"
#include "entry_path.h"
#include "names_file.h"
#include "search_wire.h"
#include "query_list.h"
#include "search_exchange.h"
#include "names_check.h"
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

// Reader messages are printed even when the read succeeds. Only the first chain returned is used,
// and query is filled in only after all checks have passed.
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

// What reading and refining one row gave.
struct RowWork {
  std::string reason;  // why the row has no alignment (or refinement), "" when it has them
  std::string path;    // the hit's file
  StructureChain target;
  // Set only after readHitChain succeeded; until then target must not be used, though path may
  // already be set for a message.
  bool read = false;
  // Cleared again when a later alignment of the row fails, so its refined scores are then not
  // shown.
  bool refined = false;
  PairRefinement refinement;
};

// Runs body(r) for every r below count on -j threads (default: every core).
template <class Body>
void onEveryCore(const QueryOptions& options, size_t count, const Body& body) {
  // The shared counter gives each index to exactly one thread, and a thread that finishes early
  // simply takes the next. body may therefore run in any order and must write only to data
  // belonging to its own index.
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t r; (r = next++) < count;) body(r);
  };
  const size_t threads = std::min<size_t>(count, options.threads ? options.threads : usableCores());
  std::vector<std::thread> pool;
  // Starts at 1 because the calling thread works too: 3 rows with 8 threads allowed give 2 pool
  // threads and the caller. With no rows the pool stays empty and the caller's loop ends at once.
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  // Joining before the return keeps next, body and the data they refer to alive for the workers,
  // and lets the caller read the results without locks.
  for (std::thread& thread : pool) thread.join();
}

// Reads each row's chain, and with --refine refines it against the query.
void readAndRefine(const QueryOptions& options, const HitAligner& aligner, const AlignedQuery& query,
                   const NamesEntry& entry, RowWork* work) {
  if (!readHitChain(aligner, entry, &work->path, &work->target, &work->reason)) return;
  work->read = true;
  if (!options.refine) return;
  // Both chains must reach the minimum. The chain itself was read, so read stays true and the row
  // still gets its target sequence.
  if (work->target.points.size() < kMinSearchLength || query.chain.points.size() < kMinSearchLength) {
    work->reason = work->path + ": fewer than " + std::to_string(kMinSearchLength) + " residues to refine";
    return;
  }
  work->refinement = refineHitPair(query.chain.points, work->target.points, true);
  work->refined = true;
}

// The refined alignment as the row's alignment (--refine without --align).
void setRefinedAlignment(const AlignedQuery& query, const RowWork& work, HitRow* row) {
  const PairRefinement& r = work.refinement;
  row->aligned = true;
  HitAlignment& a = row->alignment;
  a.alignedLength = static_cast<int32_t>(r.alignedLength);
  a.rmsd = r.rmsd;
  a.tmScoreByQuery = r.tmByQuery;
  a.tmScoreByTarget = r.tmByTarget;
  a.pairs = r.pairs;
  setAlignmentRange(&a, query.chain, work.target);
  uint32_t identical = 0;
  // Residue letters are looked up only within both strings, so a pair beyond either end counts as
  // not identical instead of reading out of range.
  for (const auto& [i, j] : a.pairs)
    if (i < query.chain.residues.size() && j < work.target.residues.size() &&
        query.chain.residues[i] == work.target.residues[j])
      ++identical;
  // Identity is taken over the aligned pairs, not a chain's length: 30 identical of 120 pairs give
  // 25. Without pairs the division is skipped.
  if (!a.pairs.empty()) a.identityPercent = static_cast<float>(identical) * 100.0f / static_cast<float>(a.pairs.size());
  a.hasSuperposition = true;
  // targetOntoQuery moves the hit onto the query, the same direction as the superposition alignHit
  // gives.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) a.rotation[i][j] = r.targetOntoQuery.r[i][j];
    a.translation[i] = r.targetOntoQuery.t[i];
  }
}

std::vector<std::string> refinedColumns() {
  return {"profile_rank", "tm_refined_query", "tm_refined_target", "rmsd_refined", "aligned_refined",
          "profile_evalue"};
}

// Refined rows by refined TM-score by the query's length (ties: lower
// index), then the others in the daemon's order.
std::vector<size_t> refinedOrder(const std::vector<HitRow>& rows, const std::vector<RowWork>& work) {
  std::vector<size_t> order(rows.size());
  for (size_t r = 0; r < order.size(); ++r) order[r] = r;
  // Scores 0.5, none, 0.8, 0.5 for rows 0 to 3 give the order 2, 0, 3, 1 when row 0 has a lower
  // index than row 3. Two rows without refinement compare as equal, and the stable sort then keeps
  // them in the order they came.
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    if (work[x].refined != work[y].refined) return work[x].refined;
    if (!work[x].refined) return false;
    const double tx = work[x].refinement.tmByQuery, ty = work[y].refinement.tmByQuery;
    return tx > ty || (tx == ty && rows[x].index < rows[y].index);
  });
  return order;
}

// The table's columns: --columns, the m8 columns, or those of the options.
std::vector<const HitColumn*> tableColumns(const QueryOptions& options) {
  std::vector<const HitColumn*> columns;
  std::string error;
  if (!options.columns.empty()) {
    // The result is not tested because parseQueryOptions has already refused a list that does not
    // parse.
    parseHitColumns(options.columns, &columns, &error);
    return columns;
  }
  // The m8 columns are a set of their own, so --align and --refine add none to them.
  if (options.format == "m8") return hitColumnsNamed(m8ColumnNames());
  std::vector<std::string> names = hitColumns(options.align);
  if (options.refine) {
    const std::vector<std::string> more = refinedColumns();
    names.insert(names.end(), more.begin(), more.end());
  }
  return hitColumnsNamed(names);
}

}  // namespace

// Everything that can be refused as bad input beforehand is checked before beginTable, so such a
// call prints no part of a table. A names file found too short is noticed only from the hits, and
// reported after the rows.
int runNamedSearch(const QueryOptions& options) {
  NamesFile names;
  if (!readNames(options, &names)) return kBadInput;
  std::vector<std::string> arguments = options.queries;
  std::string error;
  if (!options.listFile.empty() && !readQueryList(options.listFile, &arguments, &error)) {
    std::cerr << "qelQuery: " << error << "\n";
    return kBadInput;
  }
  // The option parser demands a structure file or a list, so nothing here means that the list held
  // no query; hence the message names the list file.
  if (arguments.empty()) {
    std::cerr << "qelQuery: " << options.listFile << ": no queries\n";
    return kBadInput;
  }
  std::vector<AlignedQuery> queries(arguments.size());
  // The number counts from 1 and becomes the first part of the superposition file names. One
  // unreadable query ends the whole call before any search.
  for (size_t q = 0; q < arguments.size(); ++q)
    if (!readQuery(arguments[q], static_cast<uint32_t>(q + 1), &queries[q])) return kBadInput;
  // The verdict is kept because each single search hands it to searchWithNames again.
  const NamesVerdict verdict = checkServedNames(options, std::cerr);
  if (!verdict.usable) return kBadInput;

  HitAligner aligner;
  aligner.method = findProfileMethod(options.method);
  aligner.namesFile = options.namesFile;
  aligner.superposeDir = options.superposeDir;
  aligner.format = options.superposeFormat == "cif" ? StructureFormat::mmcif : StructureFormat::pdb;
  // A folder that already exists is used as it is. mkdir makes only the last part of the path, so
  // a missing parent is an error.
  if (!aligner.superposeDir.empty() && mkdir(aligner.superposeDir.c_str(), 0777) != 0 && errno != EEXIST) {
    std::cerr << "qelQuery: " << aligner.superposeDir << ": " << std::strerror(errno) << "\n";
    return kBadInput;
  }

  // The records each query's background is fitted to (every entry's score
  // up to a few thousand, the best quarter of a larger database).
  const uint32_t shown = requestedHits(options);
  // Usually more than is shown: the additional records serve only the fit and are dropped once the
  // background is known.
  const uint32_t asked = fitRecordCount(shown, names.entries.size(), qel::kMaxResultCount);
  std::vector<uint32_t> lengths;
  lengths.reserve(names.entries.size());
  // Lengths stay in names file order, so a position in this list is an entry's number.
  for (const NamesEntry& e : names.entries) lengths.push_back(e.residues);
  HitFilter filter;
  filter.maxEvalue = options.maxEvalue;
  filter.minProb = options.minProb;

  TableFormat format = TableFormat::tsv;
  parseHitTableFormat(options.format, &format);
  TableSink sink;
  const std::vector<const HitColumn*> columns = tableColumns(options);
  // From here on the table is open, so each way out has to pass endTable.
  beginTable(&sink, std::cout, format, columnNames(columns));
  int status = kDone;
  bool beyondNames = false;
  // With --batch every query goes in one request, before any row (a batch
  // carries no identity: the names were checked just before).
  std::vector<qel::BatchHits> batched;
  if (options.batch) {
    std::vector<const std::vector<_point>*> chains;
    for (const AlignedQuery& query : queries) chains.push_back(&query.chain.points);
    BatchRequest request = batchRequestOf(options, chains);
    // Replaces the count taken from the options, since the fit needs the larger number of records.
    request.resultCount = asked;
    if (!searchDaemonBatch(options.host, options.port, options.timeoutSeconds, request, &batched, &error)) {
      std::cerr << "qelQuery: " << error << "\n";
      endTable(&sink);
      return kNoAnswer;
    }
  }
  for (size_t q = 0; q < queries.size(); ++q) {
    const AlignedQuery& query = queries[q];
    std::vector<qel::_query_result> hits;
    bool mismatch = false;
    if (options.batch) {
      // Relies on the batch holding one part per query in the order sent. Each part is used once
      // and can be moved from.
      hits = std::move(batched[q].hits);
    } else if (!searchWithNames(options, verdict, query.chain.points, asked, &hits, &error, &mismatch)) {
      std::cerr << "qelQuery: " << query.argument << ": " << error << "\n";
      // Rows of earlier queries are already written, so the loop is left instead of the function,
      // and the table is still closed properly.
      status = mismatch ? kBadInput : kNoAnswer;
      break;
    }
    const uint32_t queryLength = static_cast<uint32_t>(query.chain.points.size());
    // Must come before the cut below: the fit needs all the records asked for, not just the hits
    // to be shown.
    const ScoreBackground background = answerBackground(options.kernelParam, hits, lengths, queryLength);
    if (hits.size() > shown) hits.resize(shown);
    AnswerRows answer =
        hitRowsOf(parseStructureArgument(query.argument).path, query.chain, hits, names, options.kernelParam);
    std::vector<HitRow>& rows = answer.rows;
    const std::vector<const NamesEntry*>& entries = answer.entries;
    beyondNames = beyondNames || answer.beyondNames;
    setProfileEvalues(background, entries, &rows);
    // With --refine every hit asked for is refined and the best are shown.
    std::vector<RowWork> work(rows.size());
    if (options.align || options.refine)
      onEveryCore(options, rows.size(), [&](size_t r) {
        // A hit without a names entry has a null pointer here; its row stays unread and is printed
        // without alignment.
        if (entries[r]) readAndRefine(options, aligner, query, *entries[r], &work[r]);
      });
    const auto warn = [&](const HitRow& row, const std::string& reason) {
      std::cerr << "qelQuery: warning: hit " << row.rank << " of " << query.argument << ": " << reason
                << (options.refine ? "; no alignment, not refined\n" : "; no alignment\n");
    };
    // Printed after the threads have joined, so warnings appear in row order and do not mix.
    for (size_t r = 0; r < rows.size(); ++r)
      if (!work[r].reason.empty()) warn(rows[r], work[r].reason);
    std::vector<size_t> order(rows.size());
    for (size_t r = 0; r < order.size(); ++r) order[r] = r;
    if (options.refine) order = refinedOrder(rows, work);
    // Cut only after sorting, so a hit with a low profile rank can still be shown. With -n 10 and
    // 200 hits refined, the 10 best by refined score remain.
    if (order.size() > options.resultCount) order.resize(options.resultCount);
    if (options.align) {
      // Only rows that will be shown are aligned. order names each row once, so no two threads
      // write to the same row.
      onEveryCore(options, order.size(), [&](size_t k) {
        RowWork& w = work[order[k]];
        // A failed alignment also withdraws the refinement, but the row keeps the place it was
        // sorted into.
        if (w.read && !alignHit(aligner, query, w.path, w.target, &rows[order[k]], &w.reason)) w.refined = false;
      });
      // A second round of warnings for failures that only the alignment step could find.
      for (size_t k : order)
        if (work[k].read && !rows[k].aligned) warn(rows[k], work[k].reason);
    }
    for (size_t k = 0; k < order.size(); ++k) {
      const RowWork& w = work[order[k]];
      HitRow row = std::move(rows[order[k]]);
      // The daemon's rank has to be saved before --refine overwrites rank with the new position.
      row.profileRank = row.rank;
      row.querySequence = query.chain.residues;
      if (w.read) row.targetSequence = w.target.residues;
      if (options.refine) {
        row.rank = static_cast<uint32_t>(k + 1);
        row.refined = w.refined;
        // The refined hit's own E-value and probability; none for a hit not refined.
        row.evalue.reset();
        if (w.refined) {
          row.refinement = HitRefinement{w.refinement.tmByQuery, w.refinement.tmByTarget, w.refinement.rmsd,
                                         w.refinement.alignedLength};
          if (!options.align) setRefinedAlignment(query, w, &row);
          // The refined values replace the profile ones: the E-value depends on the number of
          // entries in the names file, the probability only on the scores and lengths.
          const RefinedScores refined{w.refinement.tmByQuery, w.refinement.tmByTarget, row.queryLength,
                                      row.targetLength};
          row.evalue = knownValue(refinedEvalue(refined, names.entries.size()));
          row.prob = knownValue(sameFoldProbability(refined));
        }
      }
      // Filtering follows the numbering, so a dropped hit leaves a gap: without the second hit the
      // table shows ranks 1 and 3.
      if (!filter.keeps(row.evalue.value_or(NAN), row.prob.value_or(NAN))) continue;
      writeRow(&sink, hitCellsOf(row, columns));
    }
  }
  endTable(&sink);
  if (beyondNames) {
    std::cerr << "qelQuery: " << options.namesFile << " has " << names.entries.size()
              << " entries, fewer than the database: not its names file?\n";
    // An earlier failure keeps its own status; only a call that was fine so far becomes bad input.
    if (status == kDone) status = kBadInput;
  }
  return status;
}
