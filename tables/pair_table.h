// The long table of pairs: one row per entry and partner, with both names
// and both scores. qelTable writes it from a matrix, qelAvATop and qelAvAMPI
// as they score.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "names_file.h"
#include "table_writer.h"

// i j name_i chain_i name_j chain_j raw norm
extern const std::vector<std::string> kPairColumns;

// One row of a table begun with kPairColumns: entry i (a), partner j (b).
void writePairRow(TableSink* sink, uint32_t i, const NamesEntry& a, uint32_t j, const NamesEntry& b, float raw,
                  float norm);
