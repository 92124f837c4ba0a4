// qelRefine [options] INPUT...: the two-stage all-versus-all search, the
// inputs searched against each other by search/ (what qelSearch does
// without targets), in its own command line and table.
#include <fstream>
#include <iostream>

#include "hit_columns.h"
#include "hit_filter.h"
#include "input_set.h"
#include "qel_version.h"
#include "refine_options.h"
#include "search_run.h"
#include "search_table.h"

namespace {

// Any failure, and a table with inputs left out, is status 2.
constexpr int kFailed = 2;

// The first score column is the one the hits are ranked by (query ranking
// leaves out tm_mean, mean ranking tm_excess); with evalues four columns of
// how sure the hits are follow.
std::vector<std::string> refineColumns(HitRanking ranking, bool evalues) {
  // The order follows from which columns are pushed: Excess starts the scores with tm_excess,
  // tm_mean, tm_query, Mean with tm_mean, tm_query, and Query directly with tm_query.
  std::vector<std::string> columns = {"query", "target"};
  if (ranking == HitRanking::Excess) columns.push_back("tm_excess");
  if (ranking != HitRanking::Query) columns.push_back("tm_mean");
  columns.insert(columns.end(), {"tm_query", "tm_target", "rmsd", "aligned_length", "profile_score"});
  if (evalues) columns.insert(columns.end(), {"evalue", "prob", "profile_evalue", "evalue_source"});
  return columns;
}

}  // namespace

// Parses the command, reads all inputs into one set, then streams the hits of the search into the
// table. A bad command line returns 1; unreadable inputs, too few structures, a failed write or
// skipped inputs return kFailed.
int main(int argc, char** argv) {
  RefineCommand command;
  std::string error;
  if (!parseRefineCommand(argc, argv, &command, &error)) {
    std::cerr << "qelRefine: " << error << "\n" << kRefineUsage;
    return 1;
  }
  if (command.help) {
    std::cout << kRefineUsage;
    return 0;
  }
  if (command.version) {
    std::cout << "qelRefine " << QEL_VERSION << "\n";
    return 0;
  }
  // The second method is added only when named, so the inputs get profiles for one or two methods.
  std::vector<const ProfileMethod*> methods = {findProfileMethod(command.method)};
  if (!command.second.empty()) methods.push_back(findProfileMethod(command.second));
  std::vector<std::string> lists;
  if (!command.listFile.empty()) lists.push_back(command.listFile);
  InputOptions inputOptions;
  inputOptions.threads = command.threads;
  SearchSet set;
  InputReport report;
  const auto log = [](const std::string& line) { std::cerr << line; };
  if (!readInputSet(command.inputs, lists, methods, inputOptions, "qelRefine", log, &set, &report, &error)) {
    std::cerr << "qelRefine: " << error << "\n";
    return kFailed;
  }
  std::cerr << notStructuresLine("qelRefine", report);
  // A single structure has nothing to be searched against.
  if (set.size() < 2) {
    std::cerr << "qelRefine: need at least two structures, got " << set.size() << "\n";
    return kFailed;
  }

  // Opening truncates an existing file, so it waits until the inputs have been read; a failed read
  // leaves an earlier table untouched. A failed open shows in the stream state, tested before the
  // search and again after it.
  std::ofstream file;
  if (!command.output.empty()) file.open(command.output);
  std::ostream& out = command.output.empty() ? std::cout : file;
  SearchOptions options;
  options.topK = command.topK;
  options.threads = command.threads;
  options.fullTop = command.fullTop;
  // Any rank other than query or mean falls to Excess.
  options.ranking = command.rank == "query" ? HitRanking::Query
                    : command.rank == "mean" ? HitRanking::Mean
                                             : HitRanking::Excess;
  options.composition = command.composition;
  // Needs options.ranking to be set already, since the ranking decides the score columns.
  const std::vector<const HitColumn*> columns = hitColumnsNamed(refineColumns(options.ranking, command.evalues));
  options.bothWays = command.bothWays;
  options.keepAlignments = false;
  options.statistics = command.evalues;
  SearchCallbacks callbacks;
  // The row callback, beginTable and endTable share this sink by address, so it must outlive the
  // search.
  TableSink sink;
  callbacks.rows = tableRows(&sink, columns);
  HitFilter filter;
  filter.maxEvalue = command.maxEvalue;
  filter.minProb = command.minProb;
  // The filter wraps the callback that writes the table, so it has to be installed after that one
  // is set.
  if (filter.active()) callbacks.rows = keptRows(filter, callbacks.rows);
  if (command.evalues) callbacks.backgroundNote = [](const std::string& line) {
    std::cerr << "qelRefine: profile " << line << "\n";
  };
  callbacks.warning = [](const std::string& line) { std::cerr << "qelRefine: warning: " << line << "\n"; };
  // With no writable output the search is not started at all, and the error is reported below.
  if (out) {
    beginTable(&sink, out, TableFormat::tsv, columnNames(columns));
    searchAllAgainstAll(set, options, callbacks);
    endTable(&sink);
  }
  // Closing flushes what is still buffered, so a write that fails only now, on a full disk for
  // example, is caught by the next test.
  if (!command.output.empty()) file.close();
  if (!out) {
    std::cerr << "qelRefine: cannot write " << (command.output.empty() ? "the table" : command.output) << "\n";
    return kFailed;
  }
  // The table is complete for the inputs that were read, but the status still tells scripts that
  // some are absent.
  if (report.skipped) {
    std::cerr << "qelRefine: " << report.skipped << " of " << report.inputs
              << (report.inputs == 1 ? " input" : " inputs") << " skipped\n";
    return kFailed;
  }
  return 0;
}
