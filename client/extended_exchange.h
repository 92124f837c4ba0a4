// Extended requests to the search daemon (extended_wire.h) from a client:
// one request and its answer on a connection of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chain.h"
#include "db_identity.h"
#include "extended_wire.h"
#include "search_wire.h"

enum class ExtendedOutcome {
  Answered,  // a whole answer frame arrived (status and payload)
  TooOld,    // closed without a byte: a daemon without extended requests
  Failed,    // no connection, a stall, a broken or malformed answer (error)
};

struct ExtendedReply {
  ExtendedOutcome outcome = ExtendedOutcome::Failed;
  uint32_t status = 0;
  std::string payload;
  std::string error;  // Failed: why ("no answer within N s" for a stall)
};

// Largest answer payload taken by default: a checked search of the most records.
constexpr uint32_t kMaxExtendedAnswer = qel::kIdentityBytes + 8 * qel::kMaxResultCount;

// Sends one request of kind with payload on the connected socket fd and reads
// the answer (of at most maxAnswer payload bytes); every wait at most
// timeoutSeconds. Does not close fd.
ExtendedReply exchangeExtended(int fd, uint32_t kind, const std::string& payload, unsigned timeoutSeconds,
                               uint32_t maxAnswer = kMaxExtendedAnswer);

// The message of an answer whose status is not 0 (after the identity for a
// mismatch).
std::string refusalMessage(const ExtendedReply& reply);

// Identity on the wire and in a names file.
DbIdentity dbIdentityOf(const qel::ServedIdentity& served);
qel::ServedIdentity servedIdentityOf(const DbIdentity& identity);

enum class IdentityOutcome {
  Served,   // identity holds the served database's identity
  TooOld,   // the daemon does not tell it
  Failed,   // error says why
};

// Asks the daemon at host:port which database it serves (kind 1).
IdentityOutcome askServedIdentity(const std::string& host, const std::string& port, unsigned timeoutSeconds,
                                  DbIdentity& identity, std::string& error);

enum class CheckedOutcome {
  Done,      // records hold the answer, served the identity (the one expected)
  Mismatch,  // the daemon serves another database: served says which
  TooOld,    // the daemon does not take checked searches
  Refused,   // the daemon refused the request: error says why
  Failed,    // transport: error says why ("no answer ..." for a stall)
};

struct CheckedReply {
  CheckedOutcome outcome = CheckedOutcome::Failed;
  DbIdentity served;
  std::vector<qel::_query_result> records;  // resultCount of them, as the classic answer
  std::string error;
};

// The payload of a checked search (kind 2): the expected identity, then the
// classic request.
std::string checkedSearchPayload(const DbIdentity& expected, uint32_t resultCount, int kernelParam,
                                 const std::vector<_point>& chain);

// Reads a checked search's answer.
CheckedReply checkedReplyOf(const ExtendedReply& reply, uint32_t resultCount);
