/*
 * Carries extended requests to the daemon and turns the answers into outcomes a caller can act on.
 * exchangeExtended frames the payload, sends it and reads a 12-byte header, then as many payload
 * bytes as the header announces. askServedIdentity does this on a connection of its own, while a
 * checked search is built by checkedSearchPayload and read by checkedReplyOf, with the exchange
 * left to the caller. A daemon that closes without a byte is told apart from other failures, so
 * callers can report it as too old.
 */
#include "extended_exchange.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "daemon_connection.h"
#include "extended_wire.h"
#include "search_request.h"

ExtendedReply exchangeExtended(int fd, uint32_t kind, const std::string& payload, unsigned timeoutSeconds,
                               uint32_t maxAnswer) {
  // Starts out as Failed, so the early returns below need to set only the error.
  ExtendedReply reply;
  if (!sendAll(fd, qel::extendedFrame(kind, payload), timeoutSeconds, reply.error)) {
    // A daemon without extended requests may close before the payload is sent.
    if (reply.error == std::strerror(ECONNRESET) || reply.error == std::strerror(EPIPE)) {
      // The send error alone does not show whether the daemon answered before closing. If not even
      // one byte can be read, it counts as too old; otherwise the send error stands.
      std::string rest, why;
      if (!receiveUpTo(fd, 1, timeoutSeconds, rest, why) || rest.empty()) reply.outcome = ExtendedOutcome::TooOld;
    }
    return reply;
  }
  std::string head;
  const bool headRead = receiveUpTo(fd, 12, timeoutSeconds, head, reply.error);
  // A timeout also leaves head empty, but its error text differs from a reset, so a stalled daemon
  // stays Failed and is not taken for an old one.
  if (head.empty() && (headRead || reply.error == std::strerror(ECONNRESET))) {
    reply.outcome = ExtendedOutcome::TooOld;
    reply.error.clear();
    return reply;
  }
  if (!headRead) return reply;
  if (head.size() < 12 || qel::wordAt<uint32_t>(head, 0) != qel::kExtendedMagic) {
    reply.error = "malformed answer (" + std::to_string(head.size()) + " bytes, no answer header)";
    return reply;
  }
  reply.status = qel::wordAt<uint32_t>(head, 4);
  const uint32_t length = qel::wordAt<uint32_t>(head, 8);
  // Checked before reading, so an announced length cannot make the client collect more than
  // maxAnswer bytes.
  if (length > maxAnswer) {
    reply.error = "malformed answer (payload of " + std::to_string(length) + " bytes announced)";
    return reply;
  }
  if (!receiveUpTo(fd, length, timeoutSeconds, reply.payload, reply.error)) return reply;
  if (reply.payload.size() < length) {
    reply.error = "short answer: " + std::to_string(reply.payload.size()) + " of " + std::to_string(length) +
                  " payload bytes";
    return reply;
  }
  reply.outcome = ExtendedOutcome::Answered;
  return reply;
}

std::string refusalMessage(const ExtendedReply& reply) {
  // A mismatch answer puts the served identity before its message. With nothing after that, the
  // status number stands in for the message.
  const size_t skip = reply.status == qel::kIdentityMismatch ? qel::kIdentityBytes : 0;
  return reply.payload.size() > skip ? reply.payload.substr(skip) : "refused (status " + std::to_string(reply.status) + ")";
}

DbIdentity dbIdentityOf(const qel::ServedIdentity& served) {
  DbIdentity identity;
  identity.size = served.size;
  identity.crc32 = served.crc32;
  return identity;
}

qel::ServedIdentity servedIdentityOf(const DbIdentity& identity) {
  return qel::ServedIdentity{identity.size, identity.crc32};
}

IdentityOutcome askServedIdentity(const std::string& host, const std::string& port, unsigned timeoutSeconds,
                                  DbIdentity& identity, std::string& error) {
  const int fd = connectToDaemon(host, port, timeoutSeconds, error);
  if (fd < 0) return IdentityOutcome::Failed;
  const ExtendedReply reply = exchangeExtended(fd, qel::kIdentityKind, "", timeoutSeconds);
  close(fd);
  if (reply.outcome == ExtendedOutcome::TooOld) return IdentityOutcome::TooOld;
  if (reply.outcome == ExtendedOutcome::Failed) {
    error = host + " port " + port + ": " + reply.error;
    return IdentityOutcome::Failed;
  }
  if (reply.status != qel::kExtendedOk || reply.payload.size() != qel::kIdentityBytes) {
    error = host + " port " + port + ": " +
            (reply.status != qel::kExtendedOk ? refusalMessage(reply) : "malformed identity answer");
    return IdentityOutcome::Failed;
  }
  identity = dbIdentityOf(qel::identityAt(reply.payload, 0));
  return IdentityOutcome::Served;
}

std::string checkedSearchPayload(const DbIdentity& expected, uint32_t resultCount, int kernelParam,
                                 const std::vector<_point>& chain) {
  std::string payload;
  qel::putIdentity(payload, servedIdentityOf(expected));
  return payload + encodeSearchRequest(resultCount, kernelParam, chain);
}

// Tests run from the transport outcome to the status to the size, and the records are decoded only
// when all have passed. The served identity is filled in whenever the payload is long enough, even
// for a refusal.
CheckedReply checkedReplyOf(const ExtendedReply& reply, uint32_t resultCount) {
  CheckedReply out;
  out.error = reply.error;
  if (reply.outcome == ExtendedOutcome::TooOld) {
    out.outcome = CheckedOutcome::TooOld;
    return out;
  }
  if (reply.outcome == ExtendedOutcome::Failed) return out;
  const bool hasIdentity = reply.payload.size() >= qel::kIdentityBytes;
  if (hasIdentity) out.served = dbIdentityOf(qel::identityAt(reply.payload, 0));
  // Must come before the general status test, which would report a mismatch as Refused. A mismatch
  // too short to hold an identity does end up there.
  if (reply.status == qel::kIdentityMismatch && hasIdentity) {
    out.outcome = CheckedOutcome::Mismatch;
    out.error = refusalMessage(reply);
    return out;
  }
  if (reply.status != qel::kExtendedOk) {
    out.outcome = CheckedOutcome::Refused;
    out.error = refusalMessage(reply);
    return out;
  }
  const size_t expected = qel::kIdentityBytes + searchResponseSize(resultCount);
  if (reply.payload.size() != expected) {
    out.error = "short response: " + std::to_string(reply.payload.size()) + " of " + std::to_string(expected) +
                " bytes";
    return out;
  }
  // The identity is cut off because the decoder takes the classic answer alone.
  out.records = decodeSearchResponse(reply.payload.substr(qel::kIdentityBytes));
  out.outcome = CheckedOutcome::Done;
  return out;
}
