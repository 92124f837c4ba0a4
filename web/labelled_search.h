// A search whose hits are labelled only with the names of the database that
// answered it: a checked search (the daemon compares the identity the names
// record with what it serves, in the same exchange as the search), retried
// once with the other names file qelWeb holds when the daemon serves that
// one; with a daemon too old for checked searches, the check of before
// against the database file beside the names, then the classic search.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalog_store.h"
#include "daemon_search.h"
#include "names_catalog.h"

struct LabelledSearchContext {
  CatalogStore& catalogs;
  DatabaseCheck& check;  // the check of before
  DaemonGate& gate;
  const DaemonTarget& target;
  std::atomic<int64_t>& tooOldUntilNs;  // steady-clock time until which the daemon is taken as too old
  bool prefiltered = false;             // through the daemon's prefilter index (its identity asked first)
};

struct LabelledSearch {
  int status = 200;   // HTTP status: 200, or the error's
  std::string error;  // when not 200
  std::shared_ptr<const NamesCatalog> catalog;  // the names the hits are labelled with
  DaemonReply reply;
  bool checkedByDaemon = false;  // the daemon confirmed the names' identity
  NamesCheckResult fileCheck;    // the check of before (when not checked by the daemon), or of the file beside
  std::vector<std::string> notices;
};

// records(catalog): how many records to ask for with the names of catalog.
template <typename Records>
LabelledSearch labelledSearch(LabelledSearchContext& context, int kernelParam, const std::vector<_point>& points,
                              Records records);

// What labelledSearch does, with the record count of each catalog given.
LabelledSearch labelledSearchWith(LabelledSearchContext& context, int kernelParam, const std::vector<_point>& points,
                                  uint32_t (*records)(const NamesCatalog&, const void*), const void* data);

template <typename Records>
LabelledSearch labelledSearch(LabelledSearchContext& context, int kernelParam, const std::vector<_point>& points,
                              Records records) {
  return labelledSearchWith(
      context, kernelParam, points,
      [](const NamesCatalog& catalog, const void* data) { return (*static_cast<const Records*>(data))(catalog); },
      &records);
}

// The identity check of health: whether the daemon serves the database of
// names qelWeb holds. state says how the daemon answered.
struct DatabaseState {
  DaemonState state = DaemonState::Unreachable;
  std::string daemonError;
  DbIdentity served;
  std::shared_ptr<const NamesCatalog> catalog;  // matching names, or the current ones
  bool matches = false;                         // names of the served database are held
  NamesCheckResult fileCheck;                   // when the daemon does not tell
};
DatabaseState databaseState(LabelledSearchContext& context);
