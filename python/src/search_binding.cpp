#include "search_binding.h"

#include <pybind11/stl.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "chain_binding.h"
#include "database_set.h"
#include "hit_columns.h"
#include "methods_binding.h"
#include "search_command.h"
#include "search_run.h"
#include "table_value.h"

namespace py = pybind11;

namespace {

struct SearchRequest {
  std::string method = "-sw2";
  uint32_t topK = 200;
  uint32_t results = 0;
  bool rankByQuery = false;
  bool bothWays = false;
  unsigned threads = 0;
  std::optional<std::vector<std::string>> columns;
  std::optional<std::string> targetDb, targetNames;
};

// TypeError or ValueError for a chain the search cannot take.
void checkChains(const std::vector<ChainHandle>& chains, const char* role) {
  for (size_t k = 0; k < chains.size(); ++k) {
    if (!chains[k]) throw py::type_error(std::string(role) + "[" + std::to_string(k) + "] is not a qel.Chain");
    if (chains[k]->data.points.size() < kMinSearchLength)
      throw py::value_error(chains[k]->name + ": fewer than three C-alpha atoms");
  }
}

// The set of the chains (copies), named by their names.
SearchSet setOf(const std::vector<ChainHandle>& chains, const ProfileMethod& method, unsigned threads) {
  std::vector<StructureChain> copies;
  std::vector<std::string> names;
  for (const ChainHandle& chain : chains) {
    copies.push_back(chain->data);
    names.push_back(chain->name);
  }
  return makeSearchSet(std::move(copies), names, {&method}, threads);
}

std::vector<const HitColumn*> columnsOf(const std::optional<std::vector<std::string>>& names) {
  if (!names) return hitColumnsNamed(defaultSearchColumns("tsv"));
  std::string list, error;
  for (const std::string& name : *names) list += (list.empty() ? "" : ",") + name;
  std::vector<const HitColumn*> columns;
  if (names->empty() || !parseHitColumns(list, &columns, &error)) throw py::value_error("columns: " + error);
  return columns;
}

py::list search(const std::vector<ChainHandle>& queryChains, const std::optional<std::vector<ChainHandle>>& targetChains,
                const SearchRequest& r) {
  const ProfileMethod& method = methodNamed(r.method);
  const std::vector<const HitColumn*> columns = columnsOf(r.columns);
  if (queryChains.empty()) throw py::value_error("no query");
  const bool againstEachOther = !targetChains && !r.targetDb;
  if (againstEachOther && queryChains.size() < 2)
    throw py::value_error("one chain and no targets: give targets, or two or more queries");
  if (targetChains && targetChains->empty()) throw py::value_error("no target");
  checkChains(queryChains, "queries");
  if (targetChains) checkChains(*targetChains, "targets");

  std::vector<std::vector<TableCell>> cells;
  std::vector<std::string> warnings;
  std::string error, dbWarning;
  bool read = true;
  {
    py::gil_scoped_release release;
    SearchSet queries = setOf(queryChains, method, r.threads), targets;
    if (r.targetDb) {
      DatabaseSetReport report;
      read = readDatabaseSet(*r.targetDb, r.targetNames.value_or(*r.targetDb + ".names"), method, &targets, &report,
                             &error);
      dbWarning = report.warning;
    } else if (targetChains) {
      targets = setOf(*targetChains, method, r.threads);
    }
    if (read) {
      SearchOptions options;
      options.topK = r.topK;
      options.results = r.results;
      options.ranking = r.rankByQuery ? HitRanking::Query : HitRanking::Mean;
      options.bothWays = r.bothWays;
      options.threads = r.threads;
      options.keepAlignments = columnsNeedAlignment(columns);
      std::mutex lines;
      SearchCallbacks callbacks;
      callbacks.rows = [&](uint32_t, std::vector<HitRow>& rows) {
        for (const HitRow& row : rows) cells.push_back(hitCellsOf(row, columns));
        return true;
      };
      callbacks.warning = [&](const std::string& line) {
        std::lock_guard<std::mutex> lock(lines);
        warnings.push_back(line);
      };
      if (againstEachOther) searchAllAgainstAll(queries, options, callbacks);
      else searchTargets(queries, targets, options, callbacks);
    }
  }
  if (!read) throw py::value_error(error);
  if (!dbWarning.empty()) warnings.insert(warnings.begin(), dbWarning);
  for (const std::string& line : warnings)
    if (PyErr_WarnEx(PyExc_UserWarning, line.c_str(), 2) != 0) throw py::error_already_set();
  const std::vector<std::string> names = columnNames(columns);
  py::list out;
  for (const std::vector<TableCell>& row : cells) {
    py::dict hit;
    for (size_t c = 0; c < names.size(); ++c) hit[py::str(names[c])] = tableValue(row[c]);
    out.append(std::move(hit));
  }
  return out;
}

}  // namespace

void bindSearch(py::module_& m) {
  py::class_<SearchRequest>(m, "_SearchRequest")
      .def(py::init<>())
      .def_readwrite("method", &SearchRequest::method)
      .def_readwrite("top", &SearchRequest::topK)
      .def_readwrite("results", &SearchRequest::results)
      .def_readwrite("rank_by_query", &SearchRequest::rankByQuery)
      .def_readwrite("both_ways", &SearchRequest::bothWays)
      .def_readwrite("threads", &SearchRequest::threads)
      .def_readwrite("columns", &SearchRequest::columns)
      .def_readwrite("target_db", &SearchRequest::targetDb)
      .def_readwrite("target_names", &SearchRequest::targetNames);
  m.def("_search", &search, py::arg("queries"), py::arg("targets"), py::arg("request"));
  m.def("_search_columns", [] { return defaultSearchColumns("tsv"); });
  m.def("_column_catalogue", [] {
    py::dict out;
    for (const HitColumn& column : hitColumnCatalogue()) out[py::str(column.name)] = column.meaning;
    return out;
  });
}
