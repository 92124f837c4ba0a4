#include "pdb_fields.h"

#include <cstdlib>
#include <cstring>

namespace {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The digits m of d decimals are exact in a double (at most 7 digits), and
// so are 10, 100 and 1000; their quotient, correctly rounded, is the double
// nearest the decimal value, which is what strtod returns.
float pdbCoordinate(const char* field) {
  constexpr int kWidth = 8;
  int at = 0;
  while (at < kWidth && field[at] == ' ') ++at;
  const bool negative = at < kWidth && field[at] == '-';
  if (negative) ++at;
  int64_t digits = 0;
  int whole = 0, decimals = 0;
  while (at < kWidth && isDigit(field[at])) {
    digits = digits * 10 + (field[at++] - '0');
    ++whole;
  }
  const bool point = at < kWidth && field[at] == '.';
  if (point) ++at;
  while (at < kWidth && isDigit(field[at])) {
    digits = digits * 10 + (field[at++] - '0');
    ++decimals;
  }
  if (at == kWidth && whole > 0 && point && decimals >= 1 && decimals <= 3) {
    static const double kScale[4] = {1.0, 10.0, 100.0, 1000.0};
    const double value = static_cast<double>(digits) / kScale[decimals];
    return static_cast<float>(negative ? -value : value);
  }
  char copy[kWidth + 1];
  std::memcpy(copy, field, kWidth);
  copy[kWidth] = '\0';
  return static_cast<float>(std::atof(copy));
}

int32_t pdbResidueNumber(const char* field) {
  constexpr int kWidth = 4;
  int at = 0;
  while (at < kWidth && field[at] == ' ') ++at;
  const bool negative = at < kWidth && field[at] == '-';
  if (negative) ++at;
  int32_t value = 0;
  int digits = 0;
  while (at < kWidth && isDigit(field[at])) {
    value = value * 10 + (field[at++] - '0');
    ++digits;
  }
  if (at == kWidth && digits > 0) return negative ? -value : value;
  char copy[kWidth + 1];
  std::memcpy(copy, field, kWidth);
  copy[kWidth] = '\0';
  return static_cast<int32_t>(std::atoi(copy));
}
