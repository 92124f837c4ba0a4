#include "table_text.h"

#include <charconv>
#include <sstream>

void appendEscaped(std::string* out, const std::string& text) {
  bool plain = true;
  for (const char c : text) plain = plain && c != '\\' && c != '\t' && c != '\n' && c != '\r';
  if (plain) {
    out->append(text);
    return;
  }
  for (const char c : text) {
    switch (c) {
      case '\\': *out += "\\\\"; break;
      case '\t': *out += "\\t"; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      default: out->push_back(c);
    }
  }
}

std::string escapeField(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  appendEscaped(&out, text);
  return out;
}

std::string unescapeField(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (c != '\\' || k + 1 == text.size()) {
      out.push_back(c);
      continue;
    }
    const char next = text[k + 1];
    const char plain = next == '\\' ? '\\' : next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : 0;
    if (plain) {
      out.push_back(plain);
      ++k;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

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

std::string residueIdText(const ResidueId& id) {
  std::string text = std::to_string(id.number);
  if (id.insertion != ' ' && id.insertion != '\0') text.push_back(id.insertion);
  return text;
}
