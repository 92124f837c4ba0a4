/*
 * Escapes text so that it fits one tab-separated field, cuts lines into fields and restores the
 * text. A reader must split the line first and unescape each field afterwards, because unescaping
 * first would bring back tabs that then count as separators.
 */
#include "text_escape.h"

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

std::string escapeText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  appendEscaped(&out, text);
  return out;
}

std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    fields.push_back(line.substr(start, tab - start));
  // What follows the last tab is a field too, so an empty line gives one empty field.
  fields.push_back(line.substr(start));
  return fields;
}

std::string unescapeText(const std::string& text) {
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
      // Skips the character just decoded; otherwise the second backslash of an escaped pair would
      // start another escape and join the letter after it.
      ++k;
    } else {
      out.push_back(c);
    }
  }
  return out;
}
