#include "table_text.h"

#include <sstream>

std::string escapeField(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out.push_back(c);
    }
  }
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

std::string residueIdText(const ResidueId& id) {
  std::string text = std::to_string(id.number);
  if (id.insertion != ' ' && id.insertion != '\0') text.push_back(id.insertion);
  return text;
}
