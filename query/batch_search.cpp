/*
 * Packs query chains into one extended request, sends it over a connection opened for that request
 * and decodes the reply into hits. searchDaemonBatch drives the steps: connect, encode, send,
 * receive one frame, close, decode. The query and result counts used for the size limit and for
 * decoding must be those of the request.
 */
#include "batch_search.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "daemon_connection.h"
#include "extended_frame.h"

std::string encodeBatchRequest(const QueryOptions& options, const std::vector<const std::vector<_point>*>& chains) {
  SearchBatch batch;
  batch.mode = options.prefilter ? kPrefilteredSearch : kExhaustiveSearch;
  batch.resultCount = options.resultCount;
  batch.kernelParam = options.kernelParam;
  for (const std::vector<_point>* chain : chains) {
    batch.lengths.push_back(static_cast<uint32_t>(chain->size()));
    // Points are laid end to end as x, y, z; only the lengths tell where one chain stops, so both
    // lists must follow the same chain order.
    for (const _point& p : *chain) batch.coordinates.insert(batch.coordinates.end(), {p.x, p.y, p.z});
  }
  return extendedRequest(kSearchBatchKind, encodeSearchBatch(batch));
}

size_t batchAnswerSize(uint32_t queries, uint32_t resultCount) {
  // For 2 queries of 10 results: 16 + 2 * (4 + 10 * sizeof(_query_result)) bytes. The casts make
  // the products size_t, so large counts are not multiplied in 32 bits.
  return 12 + 4 + size_t(queries) * (4 + size_t(resultCount) * sizeof(qel::_query_result));
}

bool decodeBatchAnswer(const std::string& response, uint32_t queries, uint32_t resultCount,
                       std::vector<BatchHits>* parts, std::string* error) {
  uint32_t status = 0;
  std::string body;
  if (!parseExtendedAnswer(response, &status, &body, error)) return false;
  if (status != kStatusOk) {
    *error = "the daemon refused the request: " + body;
    return false;
  }
  return parseBatchAnswer(body, queries, resultCount, parts, error);
}

bool receiveExtendedAnswer(int fd, size_t maxBody, unsigned timeoutSeconds, std::string* response, std::string* error) {
  response->clear();
  if (!receiveUpTo(fd, 12, timeoutSeconds, *response, *error)) return false;
  if (response->size() < 12) return true;  // decodeBatchAnswer says what is wrong
  uint32_t announced = 0;
  // Bytes 8 to 11 of the header hold the body's length; memcpy reads them without needing an
  // aligned address.
  std::memcpy(&announced, response->data() + 8, 4);
  std::string body;
  // A refusal's message may be longer than a short answer.
  const bool received =
      receiveUpTo(fd, std::min<size_t>(announced, std::max<size_t>(maxBody, 4096)), timeoutSeconds, body, *error);
  *response += body;
  return received;
}

bool searchDaemonBatch(const QueryOptions& options, const std::vector<const std::vector<_point>*>& chains,
                       std::vector<BatchHits>* parts, std::string* error) {
  std::string reason;
  const int fd = connectToDaemon(options.host, options.port, options.timeoutSeconds, reason);
  if (fd < 0) {
    *error = reason + " (is qelSrv running?)";
    return false;
  }
  const uint32_t queries = static_cast<uint32_t>(chains.size());
  std::string response;
  // A failed send skips the receive, so reason holds the message of the step that failed.
  const bool exchanged = sendAll(fd, encodeBatchRequest(options, chains), options.timeoutSeconds, reason) &&
                         receiveExtendedAnswer(fd, batchAnswerSize(queries, options.resultCount),
                                               options.timeoutSeconds, &response, &reason);
  close(fd);
  if (!exchanged) {
    *error = options.host + " port " + options.port + ": " + reason;
    return false;
  }
  return decodeBatchAnswer(response, queries, options.resultCount, parts, error);
}
