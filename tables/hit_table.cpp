/*
 * Builds the standard hit table and fills the alignment part of its rows. hitAlignmentOf turns a
 * chain comparison into query and target terms, swapping scores, pairs and motion when the query
 * was chain b. The writer resolves a fixed list of column names once against the catalogue and
 * applies it to each row.
 */
#include "hit_table.h"

#include "compare_chains.h"
#include "hit_columns.h"
#include "table_text.h"

namespace {

// Without an id for the position, the residue is numbered from 1 with a blank insertion code.
ResidueId residueAt(const StructureChain& chain, uint32_t position) {
  if (position < chain.ids.size()) return chain.ids[position];
  return ResidueId{static_cast<int32_t>(position + 1), ' '};
}

// These names and those below must exist in the catalogue, since hitColumnsNamed does not report a
// missing one.
const std::vector<std::string> kProfileColumns = {"query", "query_chain", "rank",         "target",
                                                  "target_chain", "index", "raw",  "norm",
                                                  "query_length", "target_length"};
const std::vector<std::string> kAlignmentColumns = {"aligned_length", "identity_pct", "query_start",
                                                    "query_end",      "target_start", "target_end",
                                                    "rmsd",           "tm_query",     "tm_target"};

}  // namespace

std::vector<std::string> hitColumns(bool withAlignment) {
  std::vector<std::string> columns = kProfileColumns;
  if (withAlignment) columns.insert(columns.end(), kAlignmentColumns.begin(), kAlignmentColumns.end());
  // Adding a name here means raising kHitStatisticsColumns too.
  columns.insert(columns.end(), {"evalue", "prob", "evalue_source"});
  return columns;
}

std::vector<TableCell> hitCells(const HitRow& row, bool withAlignment) {
  return hitCellsOf(row, hitColumnsNamed(hitColumns(withAlignment)));
}

void writeHitTable(std::ostream& out, TableFormat format, const std::vector<HitRow>& rows, bool withAlignment) {
  const std::vector<const HitColumn*> columns = hitColumnsNamed(hitColumns(withAlignment));
  TableSink sink;
  beginTable(&sink, out, format, columnNames(columns));
  for (const HitRow& row : rows) writeRow(&sink, hitCellsOf(row, columns));
  endTable(&sink);
}

void setAlignmentRange(HitAlignment* a, const StructureChain& query, const StructureChain& target) {
  // Also resets the flag when pairs are empty, so old range values are not shown.
  a->hasRange = !a->pairs.empty();
  if (!a->hasRange) return;
  a->queryStart = residueAt(query, a->pairs.front().first);
  a->queryEnd = residueAt(query, a->pairs.back().first);
  a->targetStart = residueAt(target, a->pairs.front().second);
  a->targetEnd = residueAt(target, a->pairs.back().second);
}

HitAlignment hitAlignmentOf(const ChainComparison& comparison, bool queryIsA, const StructureChain& query,
                            const StructureChain& target) {
  HitAlignment a;
  a.alignedLength = comparison.length;
  a.identityPercent = comparison.percentage;
  a.rmsd = comparison.rmsd;
  a.tmScoreByQuery = queryIsA ? comparison.tmScoreA : comparison.tmScoreB;
  a.tmScoreByTarget = queryIsA ? comparison.tmScoreB : comparison.tmScoreA;
  a.pairs.reserve(comparison.pairs.size());
  for (const AlignedPair& p : comparison.pairs)
    a.pairs.emplace_back(queryIsA ? p.a : p.b, queryIsA ? p.b : p.a);
  setAlignmentRange(&a, query, target);
  // The comparison moves b onto a; with the query as b, the inverse.
  const Superposition& s = comparison.superposition;
  a.hasSuperposition = true;
  for (int i = 0; i < 3; ++i) {
    // The inverse of a rotation is its transpose, hence the swapped indices.
    for (int j = 0; j < 3; ++j) a.rotation[i][j] = queryIsA ? s.rotation[i][j] : s.rotation[j][i];
    a.translation[i] = s.translation[i];
  }
  // Inverting x' = R x + t gives x = R^T x' - R^T t. Column i of R is used because of the
  // transpose; this replaces the translation copied above.
  if (!queryIsA)
    for (int i = 0; i < 3; ++i)
      a.translation[i] =
          -(s.rotation[0][i] * s.translation[0] + s.rotation[1][i] * s.translation[1] + s.rotation[2][i] * s.translation[2]);
  return a;
}
