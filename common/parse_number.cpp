/*
 * Wraps strtoull and strtol so that only a complete decimal text within range is accepted, and
 * value changes only on success.
 */
#include "parse_number.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

bool parseUnsigned(const char* text, uint64_t min, uint64_t max, uint64_t& value) {
  // strtoull itself would skip blanks and accept a sign, even negating the result, so the first
  // character must be a digit.
  if (!text || *text < '0' || *text > '9') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  value = v;
  return true;
}

bool parseInt(const char* text, int& value) {
  if (!text || *text == '\0') return false;
  const char* digits = (*text == '-' || *text == '+') ? text + 1 : text;
  if (*digits < '0' || *digits > '9') return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}
