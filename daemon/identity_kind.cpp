// Kind 1: the identity of the database the connection is served by.
#include "extended_kinds.h"

ExtendedDecision decideIdentity(const std::string&, const qel::ServedIdentity& served) {
  ExtendedDecision d;
  std::string payload;
  qel::putIdentity(payload, served);
  d.answer = qel::extendedFrame(qel::kExtendedOk, payload);
  return d;
}
