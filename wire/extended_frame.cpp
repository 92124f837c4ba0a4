/*
 * Builds and takes apart frames of three 32-bit words (magic, kind or status, payload length)
 * followed by the payload, with requests and answers sharing that layout.
 */
#include "extended_frame.h"

#include <cstring>

namespace {

// Copies the word in the machine's own byte order, so both ends must agree on it.
void putWord(std::string& out, uint32_t word) { out.append(reinterpret_cast<const char*>(&word), 4); }

}  // namespace

std::string extendedRequest(uint32_t kind, const std::string& payload) {
  std::string out;
  out.reserve(12 + payload.size());
  putWord(out, kExtendedMagic);
  putWord(out, kind);
  putWord(out, static_cast<uint32_t>(payload.size()));
  out += payload;
  return out;
}

std::string extendedAnswer(uint32_t status, const std::string& body) {
  std::string out;
  out.reserve(12 + body.size());
  putWord(out, kExtendedMagic);
  putWord(out, status);
  putWord(out, static_cast<uint32_t>(body.size()));
  out += body;
  return out;
}

std::string extendedRefusal(uint32_t status, const std::string& message) { return extendedAnswer(status, message); }

// Sets status and body only on success, and why only on failure.
bool parseExtendedAnswer(const std::string& bytes, uint32_t* status, std::string* body, std::string* why) {
  if (bytes.empty()) {
    *why = "the daemon closed the connection without an answer: it does not support this request (too old?)";
    return false;
  }
  uint32_t words[3] = {0, 0, 0};
  if (bytes.size() < 12) {
    *why = "short answer: " + std::to_string(bytes.size()) + " bytes";
    return false;
  }
  std::memcpy(words, bytes.data(), 12);
  if (words[0] != kExtendedMagic) {
    *why = "the answer is not an extended answer";
    return false;
  }
  // The sum is done in 64 bits: with a length of 4294967295, a 32-bit sum would wrap to 11. The
  // size must match exactly, so extra bytes are refused too.
  if (bytes.size() != 12 + uint64_t(words[2])) {
    *why = "short answer: " + std::to_string(bytes.size() - 12) + " of " + std::to_string(words[2]) + " bytes";
    return false;
  }
  *status = words[1];
  body->assign(bytes, 12, std::string::npos);
  return true;
}
