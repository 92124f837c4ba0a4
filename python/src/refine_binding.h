// qel.refine: one pair of chains as qelRefine refines it (kept apart from
// compare: refine/'s pair type shares a name with compare/'s).
#pragma once

#include <pybind11/pybind11.h>

void bindRefine(pybind11::module_& m);
