// Extended requests to the search daemon, beside the classic one. Each
// starts with a word no classic request can have (its result count would be
// far above the limit, so a daemon without extended requests refuses it and
// closes without a byte):
//   request: u32 kExtendedMagic, u32 kind, u32 payload length P, P bytes
//   answer:  u32 kExtendedMagic, u32 status, u32 length, that many bytes
// status 0 is success; any other carries a one-line UTF-8 message (for
// kIdentityMismatch after the served identity). Native byte order, as the
// classic request.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "search_wire.h"

namespace qel {

// "QELX" in memory order on a little-endian host.
constexpr uint32_t kExtendedMagic = 0x584C4551u;
static_assert(kExtendedMagic > kMaxResultCount, "no classic request starts with the magic word");

// Kinds of extended request.
constexpr uint32_t kIdentityKind = 1;       // no payload; answer: the served identity
constexpr uint32_t kCheckedSearchKind = 2;  // payload: expected identity, then a classic request;
                                            // answer: the served identity, then the records
constexpr uint32_t kSearchBatchKind = 3;    // queries searched exhaustively or through the prefilter
                                            // index (search_batch_wire.h)

// Answer status.
constexpr uint32_t kExtendedOk = 0;
constexpr uint32_t kExtendedRefused = 1;    // message: why
constexpr uint32_t kIdentityMismatch = 2;   // the served identity, then a message

// Identity of the served database file: its size and zlib crc32, as a names
// file's "#qel-db" line records them. 12 bytes on the wire: u64 size, u32 crc32.
struct ServedIdentity {
  uint64_t size = 0;
  uint32_t crc32 = 0;
};
constexpr uint32_t kIdentityBytes = 12;

// Largest payload of a checked search: identity, header, coordinates.
constexpr uint32_t kMaxCheckedSearchPayload = kIdentityBytes + 12 + 12 * kMaxQueryLength;

// Payload read and discarded before answering a kind the daemon does not
// know (a longer one is answered at once).
constexpr uint32_t kMaxUnknownPayload = 65536;

template <typename T>
inline void putWord(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
inline T wordAt(const std::string& bytes, size_t at) {
  T value;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

inline void putIdentity(std::string& out, const ServedIdentity& identity) {
  putWord(out, identity.size);
  putWord(out, identity.crc32);
}

// The identity at bytes[at, at + 12); the caller checks the size.
inline ServedIdentity identityAt(const std::string& bytes, size_t at) {
  return ServedIdentity{wordAt<uint64_t>(bytes, at), wordAt<uint32_t>(bytes, at + 8)};
}

// A whole request or answer: magic, the word (kind or status), length, bytes.
inline std::string extendedFrame(uint32_t word, const std::string& payload) {
  std::string out;
  out.reserve(12 + payload.size());
  putWord(out, kExtendedMagic);
  putWord(out, word);
  putWord(out, static_cast<uint32_t>(payload.size()));
  out += payload;
  return out;
}

}  // namespace qel
