/*
 * Converts single table fields to and from text. Escaping is passed on to text_escape.h, numbers
 * go through a stream or a stack buffer, and a residue id is its number followed by an optional
 * one-byte insertion code.
 */
#include "table_text.h"

#include "text_escape.h"

#include <charconv>
#include <sstream>

std::string escapeField(const std::string& text) { return escapeText(text); }

std::string unescapeField(const std::string& text) { return unescapeText(text); }

std::string numberText(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

void appendNumber(std::string* text, double value) {
  char digits[32];
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 6);
  text->append(digits, r.ptr);
}

bool parseResidueIdText(const std::string& text, ResidueId* id) {
  size_t k = text.size() > 0 && text[0] == '-' ? 1 : 0;
  const size_t digits = k;
  int64_t number = 0;
  for (; k < text.size() && text[k] >= '0' && text[k] <= '9'; ++k) {
    number = number * 10 + (text[k] - '0');
    // Checked after each digit, so the int64 cannot overflow however long the digit run is.
    if (number > int64_t{2147483648}) return false;
  }
  if (k == digits) return false;
  if (digits == 1) number = -number;
  // 2147483648 gets through the loop only so that "-2147483648" can be read; without the minus
  // sign it is refused here.
  if (number > 2147483647) return false;
  char insertion = ' ';
  if (k < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[k]);
    if (k + 1 != text.size() || c <= ' ' || c == 127) return false;
    insertion = static_cast<char>(c);
  }
  id->number = static_cast<int32_t>(number);
  id->insertion = insertion;
  return true;
}

std::string residueIdText(const ResidueId& id) {
  std::string text = std::to_string(id.number);
  if (id.insertion != ' ' && id.insertion != '\0') text.push_back(id.insertion);
  return text;
}
