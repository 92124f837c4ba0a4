// Extended requests: a first word no classic request can have (today's
// daemons refuse it and close the connection without a byte), then a kind
// and a bounded payload; every answer is framed with a status:
//   request: u32 kExtendedMagic, u32 kind, u32 payload bytes P, P bytes
//   answer:  u32 kExtendedMagic, u32 status (0 = ok), u32 bytes B, B bytes
//            (status != 0: a one-line UTF-8 message)
// All words native little-endian, as in the classic request. A client
// that gets no byte back talks to a daemon too old for the request.
#pragma once

#include <cstdint>
#include <string>

inline constexpr uint32_t kExtendedMagic = 0x584C4551u;  // "QELX" in memory order

// Largest payload a request may announce.
inline constexpr uint32_t kMaxExtendedPayload = 64u << 20;

enum ExtendedKind : uint32_t {
  kSearchBatchKind = 3,  // queries searched exhaustively or through the prefilter index (search_batch.h)
};

enum ExtendedStatus : uint32_t {
  kStatusOk = 0,
  kStatusBadRequest = 1,    // the payload breaks the layout of its kind, or a limit
  kStatusUnknownKind = 2,   // no such kind
  kStatusNoIndex = 3,       // a prefiltered search, but no index is served
  kStatusFailed = 4,        // the device or the memory failed; nothing was answered
};

// The request frame around payload.
std::string extendedRequest(uint32_t kind, const std::string& payload);

// The answer frame around body.
std::string extendedAnswer(uint32_t status, const std::string& body);

// An answer of a failure: status and its one-line message.
std::string extendedRefusal(uint32_t status, const std::string& message);

// Bytes of an answer frame announcing the given body size.
inline uint64_t extendedAnswerSize(uint32_t bodyBytes) { return 12 + uint64_t(bodyBytes); }

// Reads an answer frame: its status and body. False with *why when bytes
// are no whole answer frame (none at all: the daemon is too old).
bool parseExtendedAnswer(const std::string& bytes, uint32_t* status, std::string* body, std::string* why);
