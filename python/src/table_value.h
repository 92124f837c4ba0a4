// A table cell as a Python value.
#pragma once

#include <pybind11/pybind11.h>

#include "table_writer.h"

// None for an empty cell, str, float or int otherwise.
pybind11::object tableValue(const TableCell& cell);
