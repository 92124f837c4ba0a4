/*
 * Makes new NumPy arrays for results and copies rotations and vectors into them, so nothing points
 * back into the C++ objects.
 */
#include "result_arrays.h"

namespace py = pybind11;

// The values are unset until the caller fills both columns.
py::array_t<int64_t> pairArray(size_t count) {
  return py::array_t<int64_t>({static_cast<py::ssize_t>(count), py::ssize_t{2}});
}

py::array_t<double> rotationArray(const double r[3][3]) {
  py::array_t<double> out({3, 3});
  auto m = out.mutable_unchecked<2>();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m(i, j) = r[i][j];
  return out;
}

py::array_t<double> vectorArray(const double t[3]) {
  py::array_t<double> out(3);
  auto v = out.mutable_unchecked<1>();
  for (int i = 0; i < 3; ++i) v(i) = t[i];
  return out;
}

