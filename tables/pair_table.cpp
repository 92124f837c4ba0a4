/*
 * Defines the columns of the long pair table and writes its rows; the cells must stay in the order
 * of kPairColumns.
 */
#include "pair_table.h"

const std::vector<std::string> kPairColumns = {"i",      "j",   "name_i", "chain_i", "name_j",
                                               "chain_j", "raw", "norm",   "evalue",  "evalue_source"};

void writePairRow(TableSink* sink, uint32_t i, const NamesEntry& a, uint32_t j, const NamesEntry& b, float raw,
                  float norm, double evalue, BackgroundSource source) {
  // An E-value without a source, or the reverse, leaves both cells empty.
  const bool known = !std::isnan(evalue) && source != BackgroundSource::none;
  writeRow(sink, {integerCell(i), integerCell(j), textCell(a.path), textCell(a.chain), textCell(b.path),
                  textCell(b.chain), numberCell(raw), numberCell(norm), known ? numberCell(evalue) : emptyCell(),
                  known ? textCell(backgroundSourceName(source)) : emptyCell()});
}
