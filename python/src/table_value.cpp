/*
 * Converts a table cell to a Python object by its kind.
 */
#include "table_value.h"

#include "text_value.h"

namespace py = pybind11;

py::object tableValue(const TableCell& cell) {
  switch (cell.kind) {
    case TableCell::Kind::text: return textValue(cell.text);
    case TableCell::Kind::number: return py::float_(cell.number);
    case TableCell::Kind::integer: return py::int_(cell.integer);
    // Leaves the switch for the None below.
    case TableCell::Kind::empty: break;
  }
  return py::none();
}
