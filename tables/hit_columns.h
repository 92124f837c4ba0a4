// Every column a table of hits can show, by name, with what it means and
// how its cell follows from a HitRow. One catalogue for qelSearch, qelQuery,
// qelRefine and the web API; docs/results.md lists it with the details.
#pragma once

#include <string>
#include <vector>

#include "hit_table.h"
#include "table_writer.h"

struct HitColumn {
  const char* name;
  const char* meaning;  // one line
  TableCell (*cell)(const HitRow& row);
  bool needsAlignment = false;  // needs the residue pairs, letters or numbers of the alignment
};

// Whether any of the columns needs the alignment's pairs, letters or numbers.
bool columnsNeedAlignment(const std::vector<const HitColumn*>& columns);

// Whether any of the columns is an E-value, the probability or their source.
bool columnsNeedStatistics(const std::vector<const HitColumn*>& columns);

// Every column, in the order --list-columns shows them.
const std::vector<HitColumn>& hitColumnCatalogue();

// The column of that name, or nullptr.
const HitColumn* findHitColumn(const std::string& name);

// Columns of a comma-separated list ("query,target,tm_mean"). False with a
// reason for an empty list, an empty name or a name the catalogue lacks.
bool parseHitColumns(const std::string& list, std::vector<const HitColumn*>* columns, std::string* error);

// Columns of names that are all in the catalogue.
std::vector<const HitColumn*> hitColumnsNamed(const std::vector<std::string>& names);

std::vector<std::string> columnNames(const std::vector<const HitColumn*>& columns);

// The row's cell in each column.
std::vector<TableCell> hitCellsOf(const HitRow& row, const std::vector<const HitColumn*>& columns);

// BLAST's tabular columns as Foldseek writes them by default:
// query target fident alnlen mismatch gapopen qstart qend tstart tend evalue bits.
const std::vector<std::string>& m8ColumnNames();

// The catalogue as text: one line per column, name, a tab, its meaning.
std::string hitColumnListing();

// Counts of an alignment's columns (from its first pair to its last).
struct AlignmentCounts {
  uint32_t columns = 0;     // pairs and gap columns
  uint32_t pairs = 0;
  uint32_t identical = 0;   // pairs of equal letters
  uint32_t gapOpens = 0;    // runs of gap columns
  bool letters = false;     // both sequences known: identical is counted
};

AlignmentCounts countAlignment(const HitRow& row);

// The alignment as two gapped strings, first to last pair: between two pairs
// the query's unaligned residues come first (against '-'), then the target's.
void alignedSequences(const HitRow& row, std::string* queryLine, std::string* targetLine);
