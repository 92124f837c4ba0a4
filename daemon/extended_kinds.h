// The daemon's extended requests (extended_wire.h): what each kind may carry
// and what it asks for. Each kind lives in a file of its own and is listed in
// extended_kinds.cpp; the service loop asks here what to do with a complete
// request.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "extended_wire.h"
#include "request.h"
#include "search_batch_wire.h"

struct PendingRequest;

// What a complete extended request asks the service to do: answer at once,
// or run a search and answer status 0 with prefix followed by its records,
// or run a search batch, whose runner makes the whole answer.
struct ExtendedDecision {
  bool search = false;
  std::string answer;              // the whole answer frame, when not a search
  RequestHeader header = {};       // the search, when one
  std::vector<float> coordinates;  // queryLength x 3
  std::string prefix;              // payload bytes before the records
  std::shared_ptr<const qel::SearchBatch> batch;  // a search batch, when one (search is then true)
};

// One kind: its name in log lines, its largest payload, and its decision on
// a payload within that limit, given the identity of the database the
// connection is served by.
struct ExtendedKind {
  uint32_t kind;
  const char* name;
  uint32_t maxPayload;
  ExtendedDecision (*decide)(const std::string& payload, const qel::ServedIdentity& served);
};

// "identity", "checked search", or "unknown kind 7".
std::string extendedKindName(uint32_t kind);

// Largest payload read for the kind (kMaxUnknownPayload for an unknown one,
// which is read and then refused).
uint32_t extendedPayloadLimit(uint32_t kind);

// The decision on a complete request (its refusal, an unknown kind, or the
// kind's own), with a log line for every refusal.
ExtendedDecision decideExtended(const PendingRequest& request, const qel::ServedIdentity& served);

// An answer frame of status kExtendedRefused with message, logged as
// "Extended request refused: MESSAGE".
ExtendedDecision refuseExtended(const std::string& message);

// The kinds (identity_kind.cpp, checked_search_kind.cpp, search_batch_kind.cpp).
ExtendedDecision decideIdentity(const std::string& payload, const qel::ServedIdentity& served);
ExtendedDecision decideCheckedSearch(const std::string& payload, const qel::ServedIdentity& served);
ExtendedDecision decideSearchBatch(const std::string& payload, const qel::ServedIdentity& served);
