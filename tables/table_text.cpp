/*
 * Converts result-table values to field text and back, leaving the escape rules to text_escape.h.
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
  // The longest six-digit result, such as "-1.23457e-308", takes 13 characters, so 32 leave room.
  char digits[32];
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 6);
  text->append(digits, r.ptr);
}

std::string residueIdText(const ResidueId& id) {
  std::string text = std::to_string(id.number);
  // A blank and a zero byte both count as no insertion code.
  if (id.insertion != ' ' && id.insertion != '\0') text.push_back(id.insertion);
  return text;
}
