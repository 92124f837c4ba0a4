/*
 * Routes an extended request from its kind number to the function that decides it. Names, payload
 * limits and decisions come from one table, so the three cannot disagree about which kinds exist.
 * The limit is not tested again here: a payload must already respect extendedPayloadLimit when it
 * reaches decideExtended.
 */
#include "extended_kinds.h"

#include "log_message.h"
#include "request_stream.h"

namespace {

// A kind without a row here is refused as unknown. Identity has limit 0 because its decision reads
// no payload.
const ExtendedKind kKinds[] = {
    {qel::kIdentityKind, "identity", 0, decideIdentity},
    {qel::kCheckedSearchKind, "checked search", qel::kMaxCheckedSearchPayload, decideCheckedSearch},
    {qel::kSearchBatchKind, "search batch", qel::kMaxSearchBatchBytes, decideSearchBatch},
};

const ExtendedKind* findKind(uint32_t kind) {
  for (const ExtendedKind& k : kKinds)
    if (k.kind == kind) return &k;
  return nullptr;
}

}  // namespace

std::string extendedKindName(uint32_t kind) {
  const ExtendedKind* k = findKind(kind);
  return k ? k->name : "unknown kind " + std::to_string(kind);
}

uint32_t extendedPayloadLimit(uint32_t kind) {
  const ExtendedKind* k = findKind(kind);
  return k ? k->maxPayload : qel::kMaxUnknownPayload;
}

ExtendedDecision refuseExtended(const std::string& message) {
  log_message(kDaemonLog, ("Extended request refused: " + message).c_str());
  ExtendedDecision d;
  d.answer = qel::extendedFrame(qel::kExtendedRefused, message);
  return d;
}

ExtendedDecision decideExtended(const PendingRequest& request, const qel::ServedIdentity& served) {
  // Builds the frame directly, because refuseExtended would log the same refusal a second time.
  if (!request.refusal.empty()) {
    ExtendedDecision d;  // logged when the header was read
    d.answer = qel::extendedFrame(qel::kExtendedRefused, request.refusal);
    return d;
  }
  const ExtendedKind* k = findKind(request.kind);
  if (!k) return refuseExtended("unknown request kind " + std::to_string(request.kind));
  return k->decide(request.payload, served);
}
