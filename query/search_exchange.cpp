#include "search_exchange.h"

#include "daemon_exchange.h"

bool searchDaemon(const QueryOptions& options, const std::vector<_point>& chain,
                  std::vector<qel::_query_result>* hits, std::string* error) {
  const DaemonAddress daemon{options.host, options.port, options.timeoutSeconds};
  return exchangeSearch(daemon, options.resultCount, options.kernelParam, chain, hits, error);
}
