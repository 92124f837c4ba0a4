// qel.search: queries against targets in one call, as qelSearch searches.
#pragma once

#include <pybind11/pybind11.h>

void bindSearch(pybind11::module_& m);
