/*
 * Streams a result table row by row in one of three formats. A TableSink carries the stream,
 * format, columns and row count from beginTable through each writeRow to endTable, which have to
 * be called in that order. Cells are tagged values, turned into escaped text for tsv and m8 or
 * into JSON values for json.
 */
#include "table_writer.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ostream>

#include "table_json.h"
#include "table_text.h"

bool parseTableFormat(const std::string& name, TableFormat* format) {
  if (name == "tsv") {
    *format = TableFormat::tsv;
    return true;
  }
  if (name == "json") {
    *format = TableFormat::json;
    return true;
  }
  return false;
}

bool parseHitTableFormat(const std::string& name, TableFormat* format) {
  if (name == "m8") {
    *format = TableFormat::m8;
    return true;
  }
  return parseTableFormat(name, format);
}

TableCell emptyCell() { return TableCell(); }

TableCell textCell(std::string text) {
  TableCell cell;
  cell.kind = TableCell::Kind::text;
  cell.text = std::move(text);
  return cell;
}

TableCell numberCell(double value) {
  TableCell cell;
  cell.kind = TableCell::Kind::number;
  cell.number = value;
  return cell;
}

TableCell integerCell(int64_t value) {
  TableCell cell;
  cell.kind = TableCell::Kind::integer;
  cell.integer = value;
  return cell;
}

void beginTable(TableSink* sink, std::ostream& out, TableFormat format, std::vector<std::string> columns) {
  // Only the address is kept, so the stream must outlive the sink's use up to endTable.
  sink->out = &out;
  sink->format = format;
  sink->columns = std::move(columns);
  sink->rows = 0;
  if (format == TableFormat::json) {
    out << '[';
    return;
  }
  // The column names are stored even though m8 prints none: writeRow takes the number of fields
  // from them.
  if (format == TableFormat::m8) return;
  for (size_t c = 0; c < sink->columns.size(); ++c) out << (c ? "\t" : "") << sink->columns[c];
  out << '\n';
}

namespace {

void appendTsvCell(std::string* line, const TableCell& cell) {
  switch (cell.kind) {
    case TableCell::Kind::empty: break;
    case TableCell::Kind::text: appendEscaped(line, cell.text); break;
    case TableCell::Kind::number: appendNumber(line, cell.number); break;
    case TableCell::Kind::integer: {
      // The longest int64, -9223372036854775808, takes 20 characters, and to_chars adds no
      // terminator.
      char digits[24];
      const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, cell.integer);
      line->append(digits, r.ptr);
      break;
    }
  }
}

}  // namespace

nlohmann::json jsonOfCell(const TableCell& cell) {
  switch (cell.kind) {
    case TableCell::Kind::text: return cell.text;
    case TableCell::Kind::number:
      if (!std::isfinite(cell.number)) return nullptr;
      // Reading the printed text back rounds the value to what TSV shows: 0.97100782 becomes
      // "0.971008" and then 0.971008.
      return std::strtod(numberText(cell.number).c_str(), nullptr);
    case TableCell::Kind::integer: return cell.integer;
    case TableCell::Kind::empty: break;
  }
  return nullptr;
}

void writeRow(TableSink* sink, const std::vector<TableCell>& cells) {
  std::ostream& out = *sink->out;
  if (sink->format != TableFormat::json) {
    std::string& line = sink->line;
    line.clear();
    for (size_t c = 0; c < sink->columns.size(); ++c) {
      if (c) line.push_back('\t');
      // Cells missing at the end leave empty fields between their tabs, and cells beyond the last
      // column are dropped, so each row has one field per column.
      if (c < cells.size()) appendTsvCell(&line, cells[c]);
    }
    line.push_back('\n');
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
  } else {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (size_t c = 0; c < sink->columns.size(); ++c)
      object[sink->columns[c]] = c < cells.size() ? jsonOfCell(cells[c]) : nullptr;
    // The comma goes before each row except the first, so none trails the last one. The replace
    // handler substitutes invalid UTF-8 in a text, where the default handler would throw.
    out << (sink->rows ? ",\n" : "\n") << object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  ++sink->rows;
}

void endTable(TableSink* sink) {
  if (sink->format == TableFormat::json) *sink->out << (sink->rows ? "\n]\n" : "]\n");
  sink->out->flush();
}
