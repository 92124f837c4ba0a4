#include "itoa.h"

namespace {

// Digits go to indices 1 to 30 only, so index 31 stays the terminator.
char buf[32];

}  // namespace

const char* itoa(int value) {
  static const char digitTable[] = "0123456789abcdef";
  // The magnitude as unsigned, so the remainder is never negative (INT_MIN too).
  const bool negative = value < 0;
  unsigned int magnitude = negative ? 0u - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
  int i = 30;
  while (magnitude != 0 && i != 0) {
    buf[i] = digitTable[magnitude % 10];
    --i;
    magnitude /= 10;
  }
  if (negative) {
    buf[i] = '-';
    --i;
  }
  return &buf[i + 1];
}
