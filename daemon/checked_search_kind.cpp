// Kind 2: a search that names the database identity its client expects. It is
// answered only by a database of that identity (the one the connection is
// served by, so the check and the records come from the same database):
// status 0 with the served identity then the records, or kIdentityMismatch
// with the served identity and a message.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "extended_kinds.h"
#include "log_message.h"

namespace {

std::string identityText(const qel::ServedIdentity& identity) {
  char text[64];
  std::snprintf(text, sizeof text, "size %" PRIu64 ", crc32 %08" PRIx32, identity.size, identity.crc32);
  return text;
}

}  // namespace

ExtendedDecision decideCheckedSearch(const std::string& payload, const qel::ServedIdentity& served) {
  constexpr size_t kFixed = qel::kIdentityBytes + 12;
  if (payload.size() < kFixed)
    return refuseExtended("a checked search needs the expected identity and a request header");
  const qel::ServedIdentity expected = qel::identityAt(payload, 0);
  RequestHeader header;
  header.resultCount = qel::wordAt<uint32_t>(payload, qel::kIdentityBytes);
  header.queryLength = qel::wordAt<uint32_t>(payload, qel::kIdentityBytes + 4);
  header.kernelParam = qel::wordAt<int32_t>(payload, qel::kIdentityBytes + 8);
  if (const char* refusal = requestRefusal(header)) return refuseExtended(refusal);
  if (payload.size() != kFixed + 12 * static_cast<size_t>(header.queryLength))
    return refuseExtended("a checked search of " + std::to_string(header.queryLength) + " residues carries " +
                          std::to_string(kFixed + 12 * static_cast<size_t>(header.queryLength)) +
                          " payload bytes, not " + std::to_string(payload.size()));
  std::string identity;
  qel::putIdentity(identity, served);
  if (expected.size != served.size || expected.crc32 != served.crc32) {
    const std::string message = "identity mismatch: the request expects " + identityText(expected) +
                                "; this daemon serves " + identityText(served);
    log_message(kDaemonLog, ("Extended request refused: " + message).c_str());
    ExtendedDecision d;
    d.answer = qel::extendedFrame(qel::kIdentityMismatch, identity + message);
    return d;
  }
  ExtendedDecision d;
  d.search = true;
  d.header = header;
  d.coordinates.resize(static_cast<size_t>(header.queryLength) * 3);
  std::memcpy(d.coordinates.data(), payload.data() + kFixed, d.coordinates.size() * sizeof(float));
  d.prefix = std::move(identity);
  return d;
}
