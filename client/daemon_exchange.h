// One search on the daemon: connect, send the request, read the whole answer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chain.h"
#include "search_wire.h"

struct DaemonAddress {
  std::string host = "127.0.0.1";
  std::string port = "20000";
  unsigned timeoutSeconds = 60;  // on every wait
};

// The response's records as sent (empty slots included). False with the
// line qelQuery prints, without its "qelQuery: " prefix: no connection, a
// failed or stalled exchange, or a short response.
bool exchangeSearch(const DaemonAddress& daemon, uint32_t resultCount, int kernelParam,
                    const std::vector<_point>& chain, std::vector<qel::_query_result>* hits, std::string* error);
