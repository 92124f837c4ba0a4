#include "hit_table.h"

#include "table_text.h"

namespace {

ResidueId residueAt(const StructureChain& chain, uint32_t position) {
  if (position < chain.ids.size()) return chain.ids[position];
  return ResidueId{static_cast<int32_t>(position + 1), ' '};
}

TableCell idCell(const ResidueId& id) { return textCell(residueIdText(id)); }

}  // namespace

std::vector<std::string> hitColumns(bool withAlignment) {
  std::vector<std::string> columns = {"query",  "query_chain", "rank",         "target",       "target_chain",
                                      "index",  "raw",         "norm",         "query_length", "target_length"};
  if (withAlignment)
    columns.insert(columns.end(), {"aligned_length", "identity_pct", "query_start", "query_end", "target_start",
                                   "target_end", "rmsd", "tm_query", "tm_target"});
  return columns;
}

std::vector<TableCell> hitCells(const HitRow& row, bool withAlignment) {
  std::vector<TableCell> cells = {textCell(row.query),        textCell(row.queryChain), integerCell(row.rank),
                                  textCell(row.target),       textCell(row.targetChain), integerCell(row.index),
                                  numberCell(row.raw),        numberCell(row.norm),     integerCell(row.queryLength),
                                  integerCell(row.targetLength)};
  if (!withAlignment) return cells;
  if (!row.aligned) {
    cells.resize(cells.size() + 9);
    return cells;
  }
  const HitAlignment& a = row.alignment;
  cells.push_back(integerCell(a.alignedLength));
  cells.push_back(numberCell(a.identityPercent));
  if (a.hasRange) {
    cells.insert(cells.end(), {idCell(a.queryStart), idCell(a.queryEnd), idCell(a.targetStart), idCell(a.targetEnd)});
  } else {
    cells.resize(cells.size() + 4);
  }
  cells.push_back(numberCell(a.rmsd));
  cells.push_back(numberCell(a.tmScoreByQuery));
  cells.push_back(numberCell(a.tmScoreByTarget));
  return cells;
}

void writeHitTable(std::ostream& out, TableFormat format, const std::vector<HitRow>& rows, bool withAlignment) {
  TableSink sink;
  beginTable(&sink, out, format, hitColumns(withAlignment));
  for (const HitRow& row : rows) writeRow(&sink, hitCells(row, withAlignment));
  endTable(&sink);
}

HitAlignment hitAlignmentOf(const ChainComparison& comparison, bool queryIsA, const StructureChain& query,
                            const StructureChain& target) {
  HitAlignment a;
  a.alignedLength = comparison.length;
  a.identityPercent = comparison.percentage;
  a.rmsd = comparison.rmsd;
  a.tmScoreByQuery = queryIsA ? comparison.tmScoreA : comparison.tmScoreB;
  a.tmScoreByTarget = queryIsA ? comparison.tmScoreB : comparison.tmScoreA;
  if (!comparison.pairs.empty()) {
    const AlignedPair& first = comparison.pairs.front();
    const AlignedPair& last = comparison.pairs.back();
    a.hasRange = true;
    a.queryStart = residueAt(query, queryIsA ? first.a : first.b);
    a.queryEnd = residueAt(query, queryIsA ? last.a : last.b);
    a.targetStart = residueAt(target, queryIsA ? first.b : first.a);
    a.targetEnd = residueAt(target, queryIsA ? last.b : last.a);
  }
  return a;
}
