// Kind 3: a search batch (search_batch_wire.h), checked here and run by the
// query worker (search_batch.h), which makes the whole answer.
#include "extended_kinds.h"

ExtendedDecision decideSearchBatch(const std::string& payload, const qel::ServedIdentity&) {
  auto batch = std::make_shared<qel::SearchBatch>();
  std::string why;
  if (!qel::parseSearchBatch(payload, batch.get(), &why)) return refuseExtended(why);
  ExtendedDecision d;
  d.search = true;
  d.batch = std::move(batch);
  return d;
}
