// The named long table of selected pairs (TSV, one header line).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

void writePairTableHeader(std::ostream& out);

struct PairRow {
  uint32_t i = 0, j = 0;
  const std::string* nameI = nullptr;
  const std::string* chainI = nullptr;
  const std::string* nameJ = nullptr;
  const std::string* chainJ = nullptr;
  float raw = 0.0f;
  float norm = 0.0f;
};

// One line: i j name_i chain_i name_j chain_j raw norm; numbers in the
// stream's default format.
void writePairRow(std::ostream& out, const PairRow& row);
