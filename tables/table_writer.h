// Writer of one result table, as TSV (one header line of column names, one
// line per row), as JSON (an array of objects keyed by the column names) or
// as BLAST-style tabular text (m8: TSV without the header line).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

enum class TableFormat { tsv, json, m8 };

// "tsv" or "json"; false for anything else.
bool parseTableFormat(const std::string& name, TableFormat* format);

// The formats of a table of hits: "tsv", "json" or "m8".
bool parseHitTableFormat(const std::string& name, TableFormat* format);

// One field: empty (TSV "", JSON null), text (escaped in TSV, plain string
// in JSON), a number (six significant digits in both; JSON null when not
// finite) or an integer.
struct TableCell {
  enum class Kind : uint8_t { empty, text, number, integer } kind = Kind::empty;
  std::string text;
  double number = 0.0;
  int64_t integer = 0;
};

TableCell emptyCell();
TableCell textCell(std::string text);
TableCell numberCell(double value);
TableCell integerCell(int64_t value);

struct TableSink {
  std::ostream* out = nullptr;
  TableFormat format = TableFormat::tsv;
  std::vector<std::string> columns;
  uint64_t rows = 0;
  std::string line;  // the TSV row being built
};

// Starts a table on out: the TSV header line, the JSON array's opening, or
// nothing (m8).
void beginTable(TableSink* sink, std::ostream& out, TableFormat format, std::vector<std::string> columns);

// One row, a cell per column.
void writeRow(TableSink* sink, const std::vector<TableCell>& cells);

// Ends the table (closes the JSON array) and flushes.
void endTable(TableSink* sink);
