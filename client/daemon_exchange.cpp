/*
 * Runs one classic search as a request and an answer on its own connection. The expected answer
 * size comes from resultCount alone, so the request and searchResponseSize must get the same
 * count. hits is written only after a full-length answer.
 */
#include "daemon_exchange.h"

#include <unistd.h>

#include "daemon_connection.h"
#include "search_request.h"

bool exchangeSearch(const DaemonAddress& daemon, uint32_t resultCount, int kernelParam,
                    const std::vector<_point>& chain, std::vector<qel::_query_result>* hits, std::string* error) {
  std::string reason;
  const int fd = connectToDaemon(daemon.host, daemon.port, daemon.timeoutSeconds, reason);
  if (fd < 0) {
    *error = reason + " (is qelSrv running?)";
    return false;
  }
  const std::string request = encodeSearchRequest(resultCount, kernelParam, chain);
  const size_t expected = searchResponseSize(resultCount);
  std::string response;
  const bool exchanged = sendAll(fd, request, daemon.timeoutSeconds, reason) &&
                         receiveUpTo(fd, expected, daemon.timeoutSeconds, response, reason);
  close(fd);
  if (!exchanged) {
    *error = daemon.host + " port " + daemon.port + ": " + reason;
    return false;
  }
  // receiveUpTo also succeeds when the stream ends early, so only the length reveals a cut answer.
  if (response.size() < expected) {
    *error = "short response: " + std::to_string(response.size()) + " of " + std::to_string(expected) + " bytes";
    return false;
  }
  *hits = decodeSearchResponse(response);
  return true;
}
