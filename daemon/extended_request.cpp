/*
 * Builds answer frames of three 4-byte words (magic, status, body length) followed by the body, so
 * a 5-byte message makes 17 bytes.
 */
#include "extended_request.h"

namespace {

// Copies the word in the machine's own byte order.
void putWord(std::string& out, uint32_t word) { out.append(reinterpret_cast<const char*>(&word), 4); }

}  // namespace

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
