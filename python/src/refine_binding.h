// qel.refine: one pair of chains as qelRefine refines it.
#pragma once

#include <pybind11/pybind11.h>

void bindRefine(pybind11::module_& m);
