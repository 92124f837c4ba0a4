// Fuzzes the daemon's reading of a search batch (extended kind 3): any
// payload is refused with a reason or accepted, and an accepted one is
// exactly the batch it encodes to.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "extended_kinds.h"
#include "search_batch_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A refusal appends to "qel.log"; keep it from filling the disk.
  static unsigned calls = 0;
  if (++calls % 4096 == 0) unlink("qel.log");
  const std::string payload(reinterpret_cast<const char*>(data), size);
  qel::SearchBatch batch;
  std::string why;
  const bool accepted = qel::parseSearchBatch(payload, &batch, &why);
  if (!accepted && why.empty()) __builtin_trap();
  if (accepted && qel::encodeSearchBatch(batch) != payload) __builtin_trap();
  const ExtendedDecision decision = decideSearchBatch(payload, qel::ServedIdentity{});
  if (decision.search != accepted || (accepted && !decision.batch)) __builtin_trap();
  return 0;
}
