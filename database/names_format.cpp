/*
 * Every names line is built here, both text fields escaped first so the tabs and newline added
 * afterwards remain its only separators.
 */
#include "names_format.h"

#include "text_escape.h"

std::string escapeName(const std::string& name) { return escapeText(name); }

std::string namesLine(const std::string& name, uint32_t residues, const std::string& chain) {
  return escapeName(name) + '\t' + std::to_string(residues) + '\t' + escapeName(chain) + '\n';
}

std::string shardNamesLine(const std::string& name, uint32_t residues, const std::string& chain,
                           uint64_t globalIndex) {
  std::string line = namesLine(name, residues, chain);
  // Turns namesLine's final newline into the fourth column's tab.
  line.back() = '\t';
  return line + std::to_string(globalIndex) + '\n';
}
