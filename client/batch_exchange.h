// Several queries in one request to the daemon: the search batch
// (search_batch_wire.h), searched exhaustively or through its prefilter
// index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chain.h"
#include "search_batch_wire.h"

struct BatchRequest {
  uint32_t resultCount = 10;
  int kernelParam = 0;
  bool prefilter = false;  // through the daemon's prefilter index
  std::vector<const std::vector<_point>*> chains;
};

// The payload of such a request.
std::string searchBatchPayload(const BatchRequest& request);

// Sends the request on the connected socket fd and reads the answer, every
// wait at most timeoutSeconds; the parts of every query, or false with the
// line to print (a refusal with the daemon's message, a daemon too old for
// search batches). Does not close fd.
bool exchangeSearchBatch(int fd, const BatchRequest& request, unsigned timeoutSeconds,
                         std::vector<qel::BatchHits>* parts, std::string* error);

// The same on a connection of its own to host:port.
bool searchDaemonBatch(const std::string& host, const std::string& port, unsigned timeoutSeconds,
                       const BatchRequest& request, std::vector<qel::BatchHits>* parts, std::string* error);
