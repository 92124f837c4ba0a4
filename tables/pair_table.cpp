/*
 * Holds the column names of the pair table and writes its rows, whose cells must keep the same
 * order as those names.
 */
#include "pair_table.h"

const std::vector<std::string> kPairColumns = {"i", "j", "name_i", "chain_i", "name_j", "chain_j", "raw", "norm"};

void writePairRow(TableSink* sink, uint32_t i, const NamesEntry& a, uint32_t j, const NamesEntry& b, float raw,
                  float norm) {
  writeRow(sink, {integerCell(i), integerCell(j), textCell(a.path), textCell(a.chain), textCell(b.path),
                  textCell(b.chain), numberCell(raw), numberCell(norm)});
}
