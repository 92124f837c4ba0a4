// Small arrays of the results: index pairs, rotations, vectors.
#pragma once

#include <pybind11/numpy.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// A (count, 2) int64 array to fill.
pybind11::array_t<int64_t> pairArray(size_t count);

// The pairs as a (count, 2) int64 array: row k is (first(pairs[k]),
// second(pairs[k])).
template <typename Pair, typename First, typename Second>
pybind11::array_t<int64_t> pairArray(const std::vector<Pair>& pairs, First first, Second second) {
  auto out = pairArray(pairs.size());
  auto rows = out.template mutable_unchecked<2>();
  for (size_t k = 0; k < pairs.size(); ++k) {
    rows(k, 0) = first(pairs[k]);
    rows(k, 1) = second(pairs[k]);
  }
  return out;
}

// A 3 x 3 float64 array of r.
pybind11::array_t<double> rotationArray(const double r[3][3]);

// A float64 array of the three values of t.
pybind11::array_t<double> vectorArray(const double t[3]);
