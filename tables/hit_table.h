// Rows of a search result: one hit of one query, with optional alignment
// and refinement columns, and their table (TSV, JSON or m8, see
// table_writer.h). The columns a row can give are listed in hit_columns.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "structure_chain.h"
#include "table_writer.h"

struct ChainComparison;  // compare_chains.h

struct HitAlignment {
  int32_t alignedLength = 0;   // aligned residue pairs (refined hits: the pairs within 5 A)
  float identityPercent = 0;   // identical pairs x 100 / pairs
  bool hasRange = false;       // false: no pair, empty range columns
  ResidueId queryStart, queryEnd, targetStart, targetEnd;  // first and last aligned residues
  double rmsd = 0;
  double tmScoreByQuery = 0;   // TM-score normalised by the query's length
  double tmScoreByTarget = 0;  // ... by the target's
  // The residue pairs (query position, target position), 0-based and
  // increasing in both; empty when not kept (the m8 columns are then empty).
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  bool hasSuperposition = false;
  double rotation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // x' = R x + t moves the target onto the query
  double translation[3] = {0, 0, 0};
};

// The superposition-refined scores of a hit (refine/).
struct HitRefinement {
  double tmByQuery = 0;        // refined TM-score normalised by the query's length
  double tmByTarget = 0;       // ... by the target's
  double rmsd = 0;             // of the pairs within 5 A
  uint32_t alignedLength = 0;  // those pairs
};

struct HitRow {
  std::string query;        // the query's name (plain text, not escaped)
  std::string queryChain;
  uint32_t rank = 0;        // 1-based, within the query
  std::string target;       // the hit's name (the names file's path for a database)
  std::string targetChain;
  uint32_t index = 0;       // target index (entry k is line k + 1 of the names file)
  float raw = 0;            // profile score
  float norm = 0;           // ... normalised by the lengths
  uint32_t queryLength = 0;
  uint32_t targetLength = 0;
  bool aligned = false;     // false: empty alignment columns
  HitAlignment alignment;
  uint32_t profileRank = 0;  // 1-based rank by the profile score; 0: not known
  bool refined = false;      // false: empty refined columns
  HitRefinement refinement;
  std::optional<double> background;  // the target's background (qelRefine's excess ranking)
  std::optional<double> evalue;         // the hit's E-value (refined hits: the refined one; docs/statistics.md)
  std::optional<double> prob;           // that a refined hit shares the query's fold
  std::optional<double> profileEvalue;  // the profile score's E-value
  std::string evalueSource;             // the profile background: "query" or "fallback"; "" when none
  std::string querySequence;   // one letter per residue; "" when not kept
  std::string targetSequence;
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
// when a chain has no ids). The pairs and the superposition (turned to move
// the target onto the query) are kept too.
HitAlignment hitAlignmentOf(const ChainComparison& comparison, bool queryIsA, const StructureChain& query,
                            const StructureChain& target);

// The first and last residues of pairs as range columns of a.
void setAlignmentRange(HitAlignment* a, const StructureChain& query, const StructureChain& target);
