// qel.compare: one pair of chains as qelOvO compares it.
#pragma once

#include <pybind11/pybind11.h>

void bindCompare(pybind11::module_& m);
