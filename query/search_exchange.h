// One search: a request to the daemon and its decoded response.
#pragma once

#include <string>
#include <vector>

#include "chain.h"
#include "search_wire.h"
#include "query_options.h"

// Connects to options' daemon, sends the chain with options' result count
// and kernelParam and reads the whole response. False with the line
// qelQuery prints (without its "qelQuery: " prefix).
bool searchDaemon(const QueryOptions& options, const std::vector<_point>& chain,
                  std::vector<qel::_query_result>* hits, std::string* error);
