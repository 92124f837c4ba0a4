// qelSearch [options] QUERY... [--target TARGET... | --target-db DB]: every
// query against the targets in one process, hits refined and ranked by
// TM-score, one table streamed query by query.
#include <fstream>
#include <iostream>

#include "database_set.h"
#include "hit_columns.h"
#include "input_set.h"
#include "qel_version.h"
#include "search_command.h"
#include "search_progress.h"
#include "search_run.h"
#include "search_table.h"

namespace {

// kSkipped means the table was written but some inputs were left out; kNoTable covers failures
// after the command line was accepted, even when part of a table is already out.
enum ExitStatus { kDone = 0, kUsage = 1, kSkipped = 2, kNoTable = 3 };

const char* const kProgram = "qelSearch";

// Summed over the query and target inputs; a target database adds nothing to it.
struct Totals {
  size_t inputs = 0, skipped = 0;
};

// Reads one side of the search, with a progress display while it runs. A failure is printed here,
// so the caller only has to return its exit status. Queries and targets go through it with the
// same methods, which keeps their profiles in the same method order.
bool readSet(const std::vector<std::string>& names, const std::vector<std::string>& lists,
             const std::vector<const ProfileMethod*>& methods, const SearchCommand& c, const char* what,
             SearchProgress* progress, SearchSet* set, Totals* totals) {
  InputOptions options;
  options.recursive = c.recursive;
  options.allChains = c.allChains;
  options.threads = c.threads;
  options.progress = [&](size_t done, size_t total) { showSearchProgress(progress, done, total, 0); };
  InputReport report;
  std::string error;
  startSearchProgress(progress, !c.quiet, what);
  // Log lines arrive while the progress display is active, so they go through printAboveProgress
  // instead of straight to std::cerr.
  const bool read = readInputSet(
      names, lists, methods, options, kProgram, [&](const std::string& line) { printAboveProgress(progress, line); },
      set, &report, &error);
  // Ended on success and failure alike, before anything below writes directly to std::cerr.
  endSearchProgress(progress);
  if (!read) {
    std::cerr << kProgram << ": " << error << "; no table written\n";
    return false;
  }
  std::cerr << notStructuresLine(kProgram, report);
  totals->inputs += report.inputs;
  totals->skipped += report.skipped;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  SearchCommand c;
  std::string error;
  if (!parseSearchCommand(argc, argv, &c, &error)) {
    std::cerr << kProgram << ": " << error << "\n" << kSearchUsage;
    return kUsage;
  }
  if (c.help) {
    std::cout << kSearchUsage;
    return kDone;
  }
  if (c.version) {
    std::cout << kProgram << " " << QEL_VERSION << "\n";
    return kDone;
  }
  if (c.listColumns) {
    std::cout << hitColumnListing();
    return kDone;
  }

  // The first method is also the one a target database is checked against.
  std::vector<const ProfileMethod*> methods = {findProfileMethod(c.method)};
  if (!c.second.empty()) methods.push_back(findProfileMethod(c.second));
  SearchProgress progress;
  Totals totals;
  SearchSet queries, targets;
  // Queries come first, so an unusable one ends the run before a possibly large target set is
  // read.
  if (!readSet(c.queries, c.queryLists, methods, c, "queries read", &progress, &queries, &totals)) return kNoTable;
  if (queries.size() == 0) {
    std::cerr << kProgram << ": no usable query; no table written\n";
    return kNoTable;
  }
  // Without a database or targets the queries are searched against each other, and targets stays
  // empty; the two size checks below depend on this distinction.
  const bool againstEachOther = !c.targetsGiven && c.targetDb.empty();
  if (!c.targetDb.empty()) {
    DatabaseSetReport report;
    // By default the names file is the database path with .names added: db.avadb gives
    // db.avadb.names.
    const std::string names = c.targetNames.empty() ? c.targetDb + ".names" : c.targetNames;
    if (!readDatabaseSet(c.targetDb, names, *methods[0], &targets, &report, &error)) {
      std::cerr << kProgram << ": " << error << "; no table written\n";
      return kNoTable;
    }
    if (!report.warning.empty()) std::cerr << kProgram << ": warning: " << report.warning << "\n";
  } else if (c.targetsGiven) {
    if (!readSet(c.targets, c.targetLists, methods, c, "targets read", &progress, &targets, &totals))
      return kNoTable;
  }
  // Reached when targets were given but none was usable, for instance when every file of a
  // directory was skipped.
  if (!againstEachOther && targets.size() == 0) {
    std::cerr << kProgram << ": no usable target; no table written\n";
    return kNoTable;
  }
  if (againstEachOther && queries.size() < 2) {
    std::cerr << kProgram << ": one chain and no targets: give --target, or two or more queries\n";
    return kNoTable;
  }

  TableFormat format = TableFormat::tsv;
  parseHitTableFormat(c.format, &format);
  std::vector<const HitColumn*> columns;
  if (c.columns.empty())
    columns = hitColumnsNamed(defaultSearchColumns(c.format));
  else
    parseHitColumns(c.columns, &columns, &error);

  // Opened only after both sets are read and checked, so a failure up to there leaves an existing
  // output file as it was. It is declared outside the if because out may refer to it until main
  // returns.
  std::ofstream file;
  if (!c.output.empty()) {
    file.open(c.output, std::ios::binary);
    if (!file) {
      std::cerr << kProgram << ": cannot write " << c.output << "\n";
      return kNoTable;
    }
  }
  std::ostream& out = c.output.empty() ? std::cout : file;
  TableSink sink;
  beginTable(&sink, out, format, columnNames(columns));

  SearchOptions options;
  options.topK = c.topK;
  options.results = c.results;
  options.ranking = c.rankByQuery ? HitRanking::Query : HitRanking::Mean;
  options.bothWays = c.bothWays;
  options.threads = c.threads;
  // Alignments are kept only when a chosen column needs them.
  options.keepAlignments = columnsNeedAlignment(columns);
  HitFilter filter;
  filter.maxEvalue = c.maxEvalue;
  filter.minProb = c.minProb;
  // A filter needs the statistics even when no column shows them: a limit on the E-value has to
  // work in a table without that column.
  options.statistics = columnsNeedStatistics(columns) || filter.active();
  SearchCallbacks callbacks;
  callbacks.rows = tableRows(&sink, columns);
  // The filter wraps the table's row callback, so it has to be applied after that callback is set.
  if (filter.active()) callbacks.rows = keptRows(filter, callbacks.rows);

  callbacks.warning = [&](const std::string& line) {
    printAboveProgress(&progress, std::string(kProgram) + ": warning: " + line + "\n");
  };
  callbacks.progress = [&](uint32_t done, uint32_t total, uint64_t rows) {
    showSearchProgress(&progress, done, total, rows);
  };
  startSearchProgress(&progress, !c.quiet, "queries");
  const bool completed = againstEachOther ? searchAllAgainstAll(queries, options, callbacks)
                                          : searchTargets(queries, targets, options, callbacks);
  endSearchProgress(&progress);
  // Finishes the table before out is tested below, so a write error the stream reports here counts
  // as well. It also runs when the search stopped early.
  endTable(&sink);
  if (!completed || !out) {
    std::cerr << kProgram << ": cannot write " << (c.output.empty() ? "the table" : c.output) << "\n";
    return kNoTable;
  }
  // quiet hides this line but not the result: with 1 of 5 inputs skipped the exit status is still
  // 2.
  if (totals.skipped && !c.quiet)
    std::cerr << kProgram << ": " << totals.skipped << " of " << totals.inputs
              << (totals.inputs == 1 ? " input" : " inputs") << " skipped\n";
  return totals.skipped ? kSkipped : kDone;
}
