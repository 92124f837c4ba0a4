// Small arrays of the results: index pairs, rotations, vectors.
#pragma once

#include <pybind11/numpy.h>

#include <cstddef>
#include <cstdint>

// A (count, 2) int64 array to fill.
pybind11::array_t<int64_t> pairArray(size_t count);

// A 3 x 3 float64 array of r.
pybind11::array_t<double> rotationArray(const double r[3][3]);

// A float64 array of the three values of t.
pybind11::array_t<double> vectorArray(const double t[3]);
