/*
 * Runs one search over a connection of its own: the chain is encoded and sent, and a reply whose
 * size follows from the result count is read and decoded. A failure returns false with its text in
 * error and leaves hits untouched.
 */
#include "search_exchange.h"

#include <unistd.h>

#include <algorithm>

#include "daemon_connection.h"
#include "search_request.h"

uint32_t requestedHits(const QueryOptions& options) {
  if (!options.refine) return options.resultCount;
  // With resultCount 10 and refineTop 200 this gives 200, with 500 and 200 it gives 500, before
  // the cap.
  return std::min<uint32_t>(std::max(options.resultCount, options.refineTop), qel::kMaxResultCount);
}

bool searchDaemon(const QueryOptions& options, const std::vector<_point>& chain, uint32_t resultCount,
                  std::vector<qel::_query_result>* hits, std::string* error) {
  std::string reason;
  const int fd = connectToDaemon(options.host, options.port, options.timeoutSeconds, reason);
  if (fd < 0) {
    *error = reason + " (is qelSrv running?)";
    return false;
  }
  const std::string request = encodeSearchRequest(resultCount, options.kernelParam, chain);
  const size_t expected = searchResponseSize(resultCount);
  std::string response;
  const bool exchanged = sendAll(fd, request, options.timeoutSeconds, reason) &&
                         receiveUpTo(fd, expected, options.timeoutSeconds, response, reason);
  // Closed before the outcome is examined, so the returns below need no cleanup.
  close(fd);
  if (!exchanged) {
    *error = options.host + " port " + options.port + ": " + reason;
    return false;
  }
  if (response.size() < expected) {
    *error = "short response: " + std::to_string(response.size()) + " of " + std::to_string(expected) + " bytes";
    return false;
  }
  *hits = decodeSearchResponse(response);
  return true;
}
