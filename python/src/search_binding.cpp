/*
 * Searches query chains against given targets, a database set or each other, and returns the hits
 * as a list of dicts. Arguments are checked first, with the GIL held. The search then runs without
 * it, its callbacks gathering cells and warnings in plain C++ containers. Once the GIL is back,
 * these become exceptions, Python warnings and dicts, in that order. The settings arrive in one
 * request object that Python fills field by field.
 */
#include "search_binding.h"

#include <pybind11/stl.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "chain_binding.h"
#include "database_set.h"
#include "errors.h"
#include "hit_columns.h"
#include "methods_binding.h"
#include "search_command.h"
#include "search_run.h"
#include "search_table.h"
#include "table_value.h"

namespace py = pybind11;

namespace {

// TypeError or ValueError for a chain the search cannot take.
void checkChains(const std::vector<ChainHandle>& chains, const char* role) {
  for (size_t k = 0; k < chains.size(); ++k) {
    // A None in the Python list arrives as a null handle, so this test has to precede any use of
    // the chain.
    if (!chains[k]) throw py::type_error(std::string(role) + "[" + std::to_string(k) + "] is not a qel.Chain");
    if (chains[k]->data.points.size() < kMinSearchLength)
      throw py::value_error(chains[k]->name + ": fewer than three C-alpha atoms");
  }
}

// The set of the chains (copies), named by their names.
SearchSet setOf(const std::vector<ChainHandle>& chains, const ProfileMethod& method, unsigned threads) {
  // The set takes over the vector it is given, so the chains are copied and the Python objects
  // keep their data. Copies and names must stay in the same order, since only the index ties them
  // together.
  std::vector<StructureChain> copies;
  std::vector<std::string> names;
  for (const ChainHandle& chain : chains) {
    copies.push_back(chain->data);
    names.push_back(chain->name);
  }
  return makeSearchSet(std::move(copies), names, {&method}, threads);
}

// The request's fields are qelSearch's command line's.
py::list search(const std::vector<ChainHandle>& queryChains,
                const std::optional<std::vector<ChainHandle>>& targetChains, const SearchCommand& r) {
  const ProfileMethod& method = methodNamed(r.method);
  refuseNul(r.targetDb);
  refuseNul(r.targetNames);
  std::vector<const HitColumn*> columns;
  std::string error;
  if (!searchColumnsOf(r, &columns, &error)) throw py::value_error("columns: " + error);
  if (queryChains.empty()) throw py::value_error("no query");
  // Neither targets nor a database means that the queries are searched against each other, which
  // takes at least two.
  const bool againstEachOther = !targetChains && r.targetDb.empty();
  if (againstEachOther && queryChains.size() < 2)
    throw py::value_error("one chain and no targets: give targets, or two or more queries");
  // None and an empty list differ: None means that no targets were given, while an empty list is
  // an error and does not fall back to searching the queries against each other.
  if (targetChains && targetChains->empty()) throw py::value_error("no target");
  checkChains(queryChains, "queries");
  if (targetChains) checkChains(*targetChains, "targets");

  // These outlive the block below, which may fill them but must not touch Python objects.
  std::vector<std::vector<TableCell>> cells;
  std::vector<std::string> warnings;
  std::string dbWarning;
  bool read = true;
  {
    py::gil_scoped_release release;
    SearchSet queries = setOf(queryChains, method, r.threads), targets;
    // A database path decides the targets even when chains are given as well.
    if (!r.targetDb.empty()) {
      DatabaseSetReport report;
      // Without a names path the database's own is extended: "x.db" gives "x.db.names".
      read = readDatabaseSet(r.targetDb, r.targetNames.empty() ? r.targetDb + ".names" : r.targetNames, method,
                             &targets, &report, &error);
      dbWarning = report.warning;
    } else if (targetChains) {
      targets = setOf(*targetChains, method, r.threads);
    }
    if (read) {
      const SearchOptions options = searchOptionsOf(r, columns);
      std::mutex lines;
      SearchCallbacks callbacks;
      // Keeps cells and not Python values, because the GIL is not held while rows come in. Their
      // order here is the order of the returned list.
      callbacks.rows = [&](uint32_t, std::vector<HitRow>& rows) {
        for (const HitRow& row : rows) cells.push_back(hitCellsOf(row, columns));
        return true;
      };
      const HitFilter filter = searchFilterOf(r);
      // The filter wraps the callback set above, so that one has to be in place first.
      if (filter.active()) callbacks.rows = keptRows(filter, callbacks.rows);
      // One handler serves both kinds of line. The lock lets calls from several threads append,
      // and the lines stay in order of arrival.
      callbacks.warning = callbacks.backgroundNote = [&](const std::string& line) {
        std::lock_guard<std::mutex> lock(lines);
        warnings.push_back(line);
      };
      if (againstEachOther) searchAllAgainstAll(queries, options, callbacks);
      else searchTargets(queries, targets, options, callbacks);
    }
  }
  // A failed database read skipped the search, and its message can be raised only now that the GIL
  // is held.
  if (!read) throw py::value_error(error);
  // Put first, so that the warning about the database comes before those of the search.
  if (!dbWarning.empty()) warnings.insert(warnings.begin(), dbWarning);
  // If Python's filter turns a warning into an exception, it is passed on and the hits are
  // dropped.
  for (const std::string& line : warnings)
    if (PyErr_WarnEx(PyExc_UserWarning, line.c_str(), 2) != 0) throw py::error_already_set();
  const std::vector<std::string> names = columnNames(columns);
  py::list out;
  for (const std::vector<TableCell>& row : cells) {
    py::dict hit;
    // names and the cells of a row were both made from columns, so index c means the same column
    // in each.
    for (size_t c = 0; c < names.size(); ++c) hit[py::str(names[c])] = tableValue(row[c]);
    out.append(std::move(hit));
  }
  return out;
}

}  // namespace

void bindSearch(py::module_& m) {
  py::class_<SearchCommand>(m, "_SearchRequest")
      .def(py::init<>())
      .def_readwrite("method", &SearchCommand::method)
      .def_readwrite("top", &SearchCommand::topK)
      .def_readwrite("results", &SearchCommand::results)
      .def_readwrite("rank_by_query", &SearchCommand::rankByQuery)
      .def_readwrite("both_ways", &SearchCommand::bothWays)
      .def_readwrite("threads", &SearchCommand::threads)
      .def_readwrite("columns", &SearchCommand::columns, "Comma-separated names; '': the default.")
      .def_readwrite("target_db", &SearchCommand::targetDb)
      .def_readwrite("target_names", &SearchCommand::targetNames)
      .def_readwrite("max_evalue", &SearchCommand::maxEvalue, "NaN: no limit.")
      .def_readwrite("min_prob", &SearchCommand::minProb, "NaN: no limit.");
  // Python passes None for targets to say that there are none.
  m.def("_search", &search, py::arg("queries"), py::arg("targets"), py::arg("request"));
  m.def("_search_columns", [] { return defaultSearchColumns("tsv"); });
  m.def("_column_catalogue", [] {
    py::dict out;
    // A Python dict keeps insertion order, so the catalogue's order survives.
    for (const HitColumn& column : hitColumnCatalogue()) out[py::str(column.name)] = column.meaning;
    return out;
  });
}
