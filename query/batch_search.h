// Several queries in one request to the daemon (the search batch of
// wire/search_batch_wire.h), searched exhaustively or through its
// prefilter index.
#pragma once

#include <string>
#include <vector>

#include "chain.h"
#include "query_options.h"
#include "search_batch_wire.h"

// The request of a batch of chains with options' result count, kernelParam
// and mode (--prefilter).
std::string encodeBatchRequest(const QueryOptions& options, const std::vector<const std::vector<_point>*>& chains);

// The size of the whole answer to such a request.
size_t batchAnswerSize(uint32_t queries, uint32_t resultCount);

// Reads an answer (or the daemon's refusal) of queries queries; false with
// the line to print.
bool decodeBatchAnswer(const std::string& response, uint32_t queries, uint32_t resultCount,
                       std::vector<BatchHits>* parts, std::string* error);

// Receives one answer frame from fd: its header, then as many bytes as it
// announces (at most maxBody). False with a reason when the connection
// fails or stalls; response holds what arrived.
bool receiveExtendedAnswer(int fd, size_t maxBody, unsigned timeoutSeconds, std::string* response, std::string* error);

// Sends the chains to options' daemon in one request and reads its answer.
bool searchDaemonBatch(const QueryOptions& options, const std::vector<const std::vector<_point>*>& chains,
                       std::vector<BatchHits>* parts, std::string* error);
