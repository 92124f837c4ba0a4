#include "search_exchange.h"

#include <algorithm>

#include "daemon_exchange.h"

uint32_t requestedHits(const QueryOptions& options) {
  if (!options.refine) return options.resultCount;
  return std::min<uint32_t>(std::max(options.resultCount, options.refineTop), qel::kMaxResultCount);
}

bool searchDaemon(const QueryOptions& options, const std::vector<_point>& chain, uint32_t resultCount,
                  std::vector<qel::_query_result>* hits, std::string* error) {
  const DaemonAddress daemon{options.host, options.port, options.timeoutSeconds};
  return exchangeSearch(daemon, resultCount, options.kernelParam, chain, hits, error);
}
