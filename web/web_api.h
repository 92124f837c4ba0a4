// The HTTP side of qelWeb: the page, the JSON API and the server's loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "catalog_store.h"
#include "daemon_search.h"
#include "names_catalog.h"
#include "read_gate.h"
#include "web_options.h"

struct WebContext {
  WebOptions options;
  CatalogStore catalogs;
  DatabaseCheck check;
  DaemonGate gate;
  DaemonTarget target;
  std::atomic<int64_t> daemonTooOldUntilNs{0};
  ReadGate readGate;
  std::string entriesRoot;
  std::string staticDir;
  std::string libDir;
};

// Binds, prints the page's address on standard output and serves until
// SIGINT or SIGTERM. Returns the exit status (0 after a signal, 3 when the
// address cannot be bound).
int serveWeb(WebContext& context);
