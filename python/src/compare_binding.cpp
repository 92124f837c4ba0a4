/*
 * Compares two chains with one profile method and presents the result from the caller's side. The
 * aligner is called with the chains swapped, so the stored result has a and b exchanged, and the
 * properties that name a side swap them back as they are read. The text report is the exception:
 * it keeps the aligner's order. Checks and exceptions happen with the GIL held, and only the
 * comparison itself runs without it.
 */
#include "compare_binding.h"

#include <string>

#include "chain_binding.h"
#include "compare_chains.h"
#include "methods_binding.h"
#include "load_pdb.h"
#include "result_arrays.h"
#include "table_text.h"

namespace py = pybind11;

namespace {

// qelOvO's comparison. Its aligner takes the second argument as chain a,
// so c's a is the caller's b and c's b the caller's a.
struct Comparison {
  std::string method;
  ChainComparison c;
};

// Cuts off what precedes the alignment's columns, whose offset is the same for the lines used
// here: 0 is the caller's b, 1 the caller's a, 2 the match line. A line shorter than the offset
// would make substr throw.
std::string columns(const Comparison& x, int line) { return x.c.lines[line].substr(x.c.columnsStart); }

// Fills in the length alone, enough for the refusal check. The result must not go to code that
// reads residues.
_seq lengthOnly(const Chain& chain) {
  _seq seq;
  seq.length = static_cast<uint32_t>(chain.data.points.size());
  return seq;
}

// The method is resolved first, so an unknown name is reported before an unfit chain.
Comparison compare(const Chain& a, const Chain& b, const std::string& methodName) {
  const ProfileMethod& method = methodNamed(methodName);
  // qelOvO checks its second file first.
  for (const Chain* chain : {&b, &a}) {
    // The first refusal ends the call: if both chains are unfit, the message is about b.
    const std::string refusal = chainRefusal(lengthOnly(*chain), chain->name);
    if (!refusal.empty()) throw py::value_error(refusal);
  }
  Comparison out;
  out.method = methodName;
  // Declared outside the block below because the exception can be raised only after the GIL is
  // taken back.
  std::string error;
  bool done;
  {
    py::gil_scoped_release release;
    // This swap and those in the properties belong together. Changing one side alone would show
    // a's values as b's and turn the superposition round.
    done = compareChains(method, b.data, a.data, &out.c, &error);
  }
  if (!done) throw py::value_error(error);
  return out;
}

// Prints only values of the pair as a whole, so nothing needs swapping here.
std::string reprOf(const Comparison& x) {
  return "<qel.Comparison " + x.method + ": " + std::to_string(x.c.length) + " pairs, score " +
         numberText(x.c.score) + ", RMSD " + numberText(x.c.rmsd) + ">";
}

}  // namespace

// Properties ending in _a read fields ending in B, and the reverse. For a of 120 residues and b of
// 90, the stored lengthA is 90 and lengthB 120, so length_a gives 120. A new property that depends
// on the side has to cross over in the same way.
void bindCompare(py::module_& m) {
  py::class_<Comparison>(m, "Comparison", R"(What qelOvO prints for a pair, and the superposition of its aligned pairs.

compare(a, b) is "qelOvO METHOD a b": report is its output, byte for byte;
the superposition moves a onto b.)")
      .def_property_readonly("method", [](const Comparison& x) { return x.method; })
      .def_property_readonly("length", [](const Comparison& x) { return x.c.length; },
                             "Aligned pairs (qelOvO's \"Alignment length\").")
      .def_property_readonly("identity", [](const Comparison& x) { return x.c.identity; },
                             "Aligned pairs with the same letter.")
      .def_property_readonly("percentage", [](const Comparison& x) { return x.c.percentage; },
                             "identity * 100 / length (qelOvO's \"Percentage of matching residues\").")
      .def_property_readonly("score", [](const Comparison& x) { return x.c.score; }, "The method's raw score.")
      .def_property_readonly("normalised_score", [](const Comparison& x) { return x.c.normalisedScore; },
                             "Local methods: score / sqrt((len(a) - 1) (len(b) - 1)) in single precision; "
                             "global: the score.")
      .def_property_readonly("rmsd", [](const Comparison& x) { return x.c.rmsd; },
                             "RMSD of the aligned C-alphas after optimal superposition.")
      .def_property_readonly("length_a", [](const Comparison& x) { return x.c.lengthB; })
      .def_property_readonly("length_b", [](const Comparison& x) { return x.c.lengthA; })
      .def_property_readonly(
          "pairs",
          [](const Comparison& x) {
            // The first column takes p.b, the index in the caller's a: a stored pair with a = 5
            // and b = 7 becomes the row (7, 5).
            return pairArray(
                x.c.pairs, [](const AlignedPair& p) { return p.b; }, [](const AlignedPair& p) { return p.a; });
          },
          "The aligned residues as a (length, 2) array: index in a, index in b (0-based, chain order).")
      .def_property_readonly("rotation", [](const Comparison& x) { return rotationArray(x.c.superposition.rotation); },
                             "3 x 3 rotation R of x' = R x + t, which moves a onto b.")
      .def_property_readonly("translation",
                             [](const Comparison& x) { return vectorArray(x.c.superposition.translation); },
                             "Translation t of x' = R x + t.")
      .def_property_readonly("tm_score_a", [](const Comparison& x) { return x.c.tmScoreB; },
                             "TM-score of the aligned pairs under this superposition, by a's length (not optimised).")
      .def_property_readonly("tm_score_b", [](const Comparison& x) { return x.c.tmScoreA; },
                             "The same by b's length.")
      .def_property_readonly("aligned_a", [](const Comparison& x) { return columns(x, 1); },
                             "a's residues over the alignment's columns, '-' for a gap.")
      .def_property_readonly("aligned_b", [](const Comparison& x) { return columns(x, 0); },
                             "b's residues over the alignment's columns, '-' for a gap.")
      .def_property_readonly("match", [](const Comparison& x) { return columns(x, 2); },
                             "The shared letter, '.' for a mismatch or gap (blank for a mismatch in the first column).")
      .def_property_readonly("report", [](const Comparison& x) { return comparisonReport(x.c); },
                             "qelOvO's seven lines (b's alignment line first, as qelOvO prints).")
      .def("__str__", [](const Comparison& x) { return comparisonReport(x.c); })
      .def("__repr__", &reprOf);

  m.def("_compare", &compare, py::arg("a"), py::arg("b"), py::arg("method"));
}
