/*
 * Packs several query chains into one request and reads back the hits of each. searchDaemonBatch
 * owns the connection, and exchangeSearchBatch sends the payload and sorts the reply into too old,
 * failed, refused or answered. Only an accepted answer reaches the parser. Errors travel up as
 * text, and the outer function puts the host and port in front.
 */
#include "batch_exchange.h"

#include <unistd.h>

#include "daemon_connection.h"
#include "extended_exchange.h"
#include "extended_wire.h"

std::string searchBatchPayload(const BatchRequest& request) {
  qel::SearchBatch batch;
  batch.mode = request.prefilter ? qel::kPrefilteredSearch : qel::kExhaustiveSearch;
  batch.resultCount = request.resultCount;
  batch.kernelParam = request.kernelParam;
  // The chains' coordinates form one flat run, which lengths divides again: chains of 2 and 3
  // points give lengths 2 and 3 and 15 coordinates.
  for (const std::vector<_point>* chain : request.chains) {
    batch.lengths.push_back(static_cast<uint32_t>(chain->size()));
    for (const _point& p : *chain) batch.coordinates.insert(batch.coordinates.end(), {p.x, p.y, p.z});
  }
  return qel::encodeSearchBatch(batch);
}

bool exchangeSearchBatch(int fd, const BatchRequest& request, unsigned timeoutSeconds,
                         std::vector<qel::BatchHits>* parts, std::string* error) {
  const ExtendedReply reply =
      exchangeExtended(fd, qel::kSearchBatchKind, searchBatchPayload(request), timeoutSeconds, qel::kMaxSearchBatchBytes);
  switch (reply.outcome) {
    case ExtendedOutcome::TooOld:
      *error = "the daemon does not take search batches (too old for --batch and --prefilter)";
      return false;
    case ExtendedOutcome::Failed:
      *error = reply.error;
      return false;
    case ExtendedOutcome::Answered:
      break;
  }
  // A whole answer can still be a refusal, whose payload is a message and not hits, so the status
  // is checked before parsing.
  if (reply.status != qel::kExtendedOk) {
    *error = "the daemon refused the request: " + refusalMessage(reply);
    return false;
  }
  return qel::parseBatchAnswer(reply.payload, static_cast<uint32_t>(request.chains.size()), request.resultCount, parts,
                               error);
}

bool searchDaemonBatch(const std::string& host, const std::string& port, unsigned timeoutSeconds,
                       const BatchRequest& request, std::vector<qel::BatchHits>* parts, std::string* error) {
  std::string reason;
  const int fd = connectToDaemon(host, port, timeoutSeconds, reason);
  if (fd < 0) {
    *error = reason + " (is qelSrv running?)";
    return false;
  }
  const bool answered = exchangeSearchBatch(fd, request, timeoutSeconds, parts, &reason);
  close(fd);
  if (!answered) *error = host + " port " + port + ": " + reason;
  return answered;
}
