/*
 * Scores a list of chains against one another and returns an n x n float32 numpy matrix. Arguments
 * are checked while the GIL is held; the coordinates are then copied and scored with it released,
 * so other Python threads can run. The score vector itself becomes the array's memory, with no
 * final copy.
 */
#include "all_pairs_binding.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <memory>
#include <optional>
#include <vector>

#include "chain_binding.h"
#include "methods_binding.h"
#include "normalised_score.h"
#include "two_stage.h"

namespace py = pybind11;

namespace {

// 0 (all cores) for None; ValueError for fewer than one thread.
unsigned threadCount(const std::optional<long long>& threads) {
  if (!threads) return 0;
  if (*threads < 1 || *threads > 65536) throw py::value_error("threads must be at least 1 (or None for all cores)");
  return static_cast<unsigned>(*threads);
}

py::array_t<float> allPairs(const std::vector<ChainHandle>& chains, const std::string& methodName,
                            const std::optional<long long>& threads, bool normalised) {
  const ProfileMethod& method = methodNamed(methodName);
  const unsigned workers = threadCount(threads);
  // None in the list can arrive as an empty handle. It has to be caught here, before the handles
  // are dereferenced and while Python errors can be raised.
  for (size_t k = 0; k < chains.size(); ++k)
    if (!chains[k]) throw py::type_error("chains[" + std::to_string(k) + "] is not a qel.Chain");
  const size_t n = chains.size();
  auto scores = std::make_unique<std::vector<float>>();
  {
    py::gil_scoped_release release;
    std::vector<std::vector<_point>> points(n);
    for (size_t k = 0; k < n; ++k) points[k] = chains[k]->data.points;
    *scores = profileScores(points, method, workers);
    if (normalised && method.local)
      for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) {
          float& s = (*scores)[i * n + j];
          s = normalisedLocalScore(s, static_cast<uint32_t>(points[i].size()), static_cast<uint32_t>(points[j].size()));
        }
  }
  float* data = scores->data();
  py::capsule owner(scores.get(), [](void* p) { delete static_cast<std::vector<float>*>(p); });
  // Ownership passes once the capsule exists: had its construction thrown, the unique_ptr would
  // still free the vector.
  scores.release();
  const py::ssize_t side = static_cast<py::ssize_t>(n);
  const py::ssize_t cell = static_cast<py::ssize_t>(sizeof(float));
  // Row-major strides in bytes: 3 chains give {12, 4}.
  return py::array_t<float>({side, side}, {cell * side, cell}, data, owner);
}

}  // namespace

void bindAllPairs(py::module_& m) {
  m.def("_all_pairs", &allPairs, py::arg("chains"), py::arg("method"), py::arg("threads"), py::arg("normalised"));
}
