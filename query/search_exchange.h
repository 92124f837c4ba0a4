// One search: a request to the daemon and its decoded response.
#pragma once

#include <string>
#include <vector>

#include "chain.h"
#include "search_wire.h"
#include "query_options.h"

// Connects to options' daemon, sends the chain with the result count and
// options' kernelParam and reads the whole response. False with the line
// qelQuery prints (without its "qelQuery: " prefix).
bool searchDaemon(const QueryOptions& options, const std::vector<_point>& chain, uint32_t resultCount,
                  std::vector<qel::_query_result>* hits, std::string* error);

// The hits a query asks the daemon for: -n, or with --refine at least the
// candidates refined (--refine-top), at most the daemon's limit.
uint32_t requestedHits(const QueryOptions& options);
