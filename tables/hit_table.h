// Rows of a search result: one hit of one query, with optional alignment
// columns, and their table (TSV or JSON, see table_writer.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "compare_chains.h"
#include "structure_chain.h"
#include "table_writer.h"

struct HitAlignment {
  int32_t alignedLength = 0;   // aligned residue pairs
  float identityPercent = 0;   // identical pairs x 100 / pairs
  bool hasRange = false;       // false: no pair, empty range columns
  ResidueId queryStart, queryEnd, targetStart, targetEnd;  // first and last aligned residues
  double rmsd = 0;
  double tmScoreByQuery = 0;   // TM-score normalised by the query's length
  double tmScoreByTarget = 0;  // ... by the target's
};

struct HitRow {
  std::string query;        // the query's file (plain text, not escaped)
  std::string queryChain;
  uint32_t rank = 0;        // 1-based, within the query
  std::string target;       // the hit's path from the names file
  std::string targetChain;
  uint32_t index = 0;       // database index (entry k is line k + 1 of the names file)
  float raw = 0;
  float norm = 0;
  uint32_t queryLength = 0;
  uint32_t targetLength = 0;
  bool aligned = false;     // false: empty alignment columns
  HitAlignment alignment;
  std::optional<double> evalue;  // the hit's E-value (docs/statistics.md); empty when not computed
  std::optional<double> prob;    // that a refined hit shares the query's fold
  std::string evalueSource;      // the background of the E-value: "query", "fallback", ...; "" when none
};

// Column names: the alignment columns when withAlignment, then the
// kHitStatisticsColumns evalue, prob and evalue_source.
std::vector<std::string> hitColumns(bool withAlignment);
constexpr size_t kHitStatisticsColumns = 3;

// The cells of a row for hitColumns(withAlignment).
std::vector<TableCell> hitCells(const HitRow& row, bool withAlignment);

// Header (or "["), every row, end.
void writeHitTable(std::ostream& out, TableFormat format, const std::vector<HitRow>& rows, bool withAlignment);

// The alignment columns of a comparison. queryIsA: the query was chain a of
// compareChains. Residue numbers come from the chains' ids (position + 1
// when a chain has no ids).
HitAlignment hitAlignmentOf(const ChainComparison& comparison, bool queryIsA, const StructureChain& query,
                            const StructureChain& target);
