/*
 * Builds names-file lines as text, escaping both the name and the chain first so that the raw tabs
 * and the newline left in a line are the separators added here.
 */
#include "names_format.h"

std::string escapeName(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string namesLine(const std::string& name, uint32_t residues, const std::string& chain) {
  return escapeName(name) + '\t' + std::to_string(residues) + '\t' + escapeName(chain) + '\n';
}

std::string shardNamesLine(const std::string& name, uint32_t residues, const std::string& chain,
                           uint64_t globalIndex) {
  std::string line = namesLine(name, residues, chain);
  // The closing newline becomes the tab before one more field, the global index.
  line.back() = '\t';
  return line + std::to_string(globalIndex) + '\n';
}
