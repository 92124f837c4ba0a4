/*
 * Performs one search over a connection of its own: connect, send, receive, check the length,
 * decode. Every failure returns before hits is assigned, so the caller's vector changes only on
 * success.
 */
#include "search_exchange.h"

#include <unistd.h>

#include "daemon_connection.h"
#include "search_request.h"

bool searchDaemon(const QueryOptions& options, const std::vector<_point>& chain,
                  std::vector<qel::_query_result>* hits, std::string* error) {
  std::string reason;
  const int fd = connectToDaemon(options.host, options.port, options.timeoutSeconds, reason);
  if (fd < 0) {
    *error = reason + " (is qelSrv running?)";
    return false;
  }
  const std::string request = encodeSearchRequest(options.resultCount, options.kernelParam, chain);
  const size_t expected = searchResponseSize(options.resultCount);
  std::string response;
  const bool exchanged = sendAll(fd, request, options.timeoutSeconds, reason) &&
                         receiveUpTo(fd, expected, options.timeoutSeconds, response, reason);
  // Closed before the outcome is examined, so no return below can leak the descriptor.
  close(fd);
  if (!exchanged) {
    *error = options.host + " port " + options.port + ": " + reason;
    return false;
  }
  // The exchange can succeed with fewer bytes than asked for, hence the separate check.
  if (response.size() < expected) {
    *error = "short response: " + std::to_string(response.size()) + " of " + std::to_string(expected) + " bytes";
    return false;
  }
  *hits = decodeSearchResponse(response);
  return true;
}
