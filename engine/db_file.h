// Checks of a "qel-sw.db" image before it is placed on the device.
#pragma once

#include <cstdint>

namespace qel {

// Index record of one database sequence: its first value record and its
// residue count. A value record is two floats, the residue's normalised
// profile values for the widths 5.0 and 14.5.
struct IndexRecord {
  uint32_t start;
  uint32_t length;
};

// Most sequences one launch can cover: the padded global size must fit in an
// int.
inline constexpr uint32_t kMaxSequenceCount = 2147483392u;

// Position of the first record whose residues do not all lie among the
// valueCount value records; sequenceCount when every record is in range.
uint32_t firstRecordOutOfRange(const IndexRecord* records, uint32_t sequenceCount, uint32_t valueCount);

// Bytes a file with these counts needs: header, index and value records.
inline uint64_t searchDbBytes(uint32_t valueCount, uint32_t sequenceCount) {
  return 8u + 8u * (static_cast<uint64_t>(valueCount) + sequenceCount);
}

}  // namespace qel
