// qel.all_pairs: the score matrix of many chains from qelAvA's fast path.
#pragma once

#include <pybind11/pybind11.h>

void bindAllPairs(pybind11::module_& m);
