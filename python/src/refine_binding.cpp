/*
 * Refines the superposition of two chains with one profile method and presents the result to
 * Python. The chains go in as the caller orders them, so scores and pairs are read without
 * swapping. The transform is the one thing turned round: the refinement's own moves b onto a, and
 * its inverse, stored beside it, is what Python sees.
 */
#include "refine_binding.h"

#include <string>

#include "chain_binding.h"
#include "methods_binding.h"
#include "refine_chains.h"
#include "result_arrays.h"
#include "table_text.h"

namespace py = pybind11;

namespace {

// qelRefine's refinement of the caller's a (refinePair's a) and b.
struct Refinement {
  std::string method;
  RefineResult r;
  Rigid aOntoB;  // the inverse of r.superposition
};

Refinement refine(const Chain& a, const Chain& b, const std::string& methodName) {
  const ProfileMethod& method = methodNamed(methodName);
  // A rotation in space cannot be fixed by fewer than three points. a is checked first, so it is
  // the one named when both are too short.
  for (const Chain* chain : {&a, &b})
    if (chain->data.points.size() < 3) throw py::value_error(chain->name + ": fewer than three C-alpha atoms");
  Refinement out;
  out.method = methodName;
  {
    // The refinement works on raw pointers into the chains' points; the arguments of the Python
    // call keep both chains alive meanwhile.
    py::gil_scoped_release release;
    out.r = refineChains(method, a.data.points.data(), static_cast<uint32_t>(a.data.points.size()),
                         b.data.points.data(), static_cast<uint32_t>(b.data.points.size()));
    // Undoes x' = R x + t. With R the identity and t = (1, 0, 0), the inverse has t = (-1, 0, 0).
    out.aOntoB = inverted(out.r.superposition);
  }
  return out;
}

std::string reprOf(const Refinement& x) {
  return "<qel.Refinement " + x.method + ": TM-score " + numberText(x.r.tmByA) + " / " + numberText(x.r.tmByB) +
         ", " + std::to_string(x.r.alignedLength) + " pairs within 5 A, RMSD " + numberText(x.r.rmsd) + ">";
}

}  // namespace

// The rotation and translation properties must both read aOntoB; taking one from r.superposition
// would mix two directions.
void bindRefine(py::module_& m) {
  py::class_<Refinement>(m, "Refinement", R"(A pair refined on the TM-score scale, as qelRefine refines it.

refine(a, b) gives qelRefine's row of query a and target b when a comes
first in its inputs; the superposition moves a onto b.)")
      .def_property_readonly("method", [](const Refinement& x) { return x.method; })
      .def_property_readonly("tm_score_a", [](const Refinement& x) { return x.r.tmByA; },
                             "Refined TM-score normalised by a's length (qelRefine's tm_query).")
      .def_property_readonly("tm_score_b", [](const Refinement& x) { return x.r.tmByB; },
                             "The same by b's length (tm_target).")
      .def_property_readonly("tm_mean", [](const Refinement& x) { return (x.r.tmByA + x.r.tmByB) / 2.0; },
                             "The mean of the two (qelRefine's tm_mean).")
      .def_property_readonly("rmsd", [](const Refinement& x) { return x.r.rmsd; },
                             "RMSD of the pairs within 5 A under the superposition, fitted on them alone.")
      .def_property_readonly("aligned_length", [](const Refinement& x) { return x.r.alignedLength; },
                             "The pairs within 5 A under the superposition.")
      .def_property_readonly(
          "pairs",
          [](const Refinement& x) {
            // Columns follow the stored order: a pair with a = 5 and b = 7 becomes the row (5, 7).
            return pairArray(
                x.r.pairs, [](const AlignedPair& p) { return p.a; }, [](const AlignedPair& p) { return p.b; });
          },
          "The refined alignment as a (k, 2) array: index in a, index in b (0-based).")
      .def_property_readonly("rotation", [](const Refinement& x) { return rotationArray(x.aOntoB.r); },
                             "3 x 3 rotation R of x' = R x + t, which moves a onto b.")
      .def_property_readonly("translation", [](const Refinement& x) { return vectorArray(x.aOntoB.t); },
                             "Translation t of x' = R x + t.")
      .def("__repr__", &reprOf);

  m.def("_refine", &refine, py::arg("a"), py::arg("b"), py::arg("method"));
}
