/*
 * Scans the index records in order and stops at the first whose residues run past the value
 * records.
 */
#include "db_file.h"

namespace qel {

uint32_t firstRecordOutOfRange(const IndexRecord* records, uint32_t sequenceCount, uint32_t valueCount) {
  for (uint32_t k = 0; k < sequenceCount; ++k) {
    // Added in 64 bits, since 4294967295 + 2 would wrap to 1 in 32 bits and pass.
    const uint64_t end = static_cast<uint64_t>(records[k].start) + records[k].length;
    if (end > valueCount) return k;
  }
  return sequenceCount;
}

}  // namespace qel
