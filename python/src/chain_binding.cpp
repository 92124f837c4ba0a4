/*
 * Exposes protein chains to Python, built from a file, from text in memory or from an array of
 * coordinates. The two readers turn their arguments into a request, parse with the GIL released,
 * raise errors once it is held again, and wrap the resulting chains in shared handles. The array
 * route validates the pieces one after another, and unpickling reuses it. Coordinates go back to
 * Python as a view into the chain's own storage, which relies on the point type being three packed
 * floats.
 */
#include "chain_binding.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <vector>

#include "coordinate_check.h"
#include "errors.h"
#include "text_value.h"
#include "structure_argument.h"
#include "structure_file.h"
#include "table_text.h"

namespace py = pybind11;

namespace {

// The chains of a read as Chain objects named name; ValueError when there is none.
std::vector<ChainHandle> chainsOf(StructureRead read, const std::string& name, const std::string& argument) {
  if (read.chains.empty()) throw py::value_error(argument + ": no C-alpha atoms");
  std::vector<ChainHandle> out;
  for (StructureChain& c : read.chains) {
    auto chain = std::make_shared<Chain>();
    chain->name = name;
    chain->data = std::move(c);
    // Messages belong to the read as a whole, so its chains all get the same copy.
    chain->messages = read.messages;
    out.push_back(std::move(chain));
  }
  return out;
}

// model 0: the first one.
ChainRequest requestOf(const std::optional<std::string>& chain, bool all, long long model) {
  // Checked before the narrowing cast: 4294967296 would otherwise wrap to 0 and quietly select the
  // first model.
  if (model < 0 || model > UINT32_MAX) throw py::value_error("model must be a model number from 1 (or None)");
  ChainRequest request;
  request.model = static_cast<uint32_t>(model);
  // Asking for all chains wins over a chain name given with it.
  if (all) request.kind = ChainRequest::All;
  else if (chain) {
    request.kind = ChainRequest::Named;
    request.name = *chain;
  }
  return request;
}

// A path: PATH:CHAIN[:MODEL] when neither chain nor model is given (and not
// every chain is asked for).
std::vector<ChainHandle> readFile(const std::string& argument, const std::optional<std::string>& chain, bool all,
                                  long long model) {
  refuseNul(argument);
  StructureSource source;
  // Once a chain, all chains or a model is asked for, the whole argument is the path. A file name
  // that itself contains a colon can be opened this way, as it is not split.
  if (chain || all || model != 0) {
    source.path = argument;
    source.request = requestOf(chain, all, model);
  } else {
    source = parseStructureArgument(argument);
  }
  StructureRead read;
  {
    // The block holds nothing but C++ data. It ends before the error check because raising a
    // Python exception needs the GIL.
    py::gil_scoped_release release;
    read = readStructureFile(source.path, source.request);
  }
  if (read.error != StructureError::None) raiseStructureError(read, source.path);
  return chainsOf(std::move(read), source.path, argument);
}

std::vector<ChainHandle> readText(const py::bytes& bytes, const std::string& name,
                                  const std::optional<std::string>& chain, bool all, long long model) {
  const ChainRequest request = requestOf(chain, all, model);
  // A copy of its own, so that parsing without the GIL does not touch the Python bytes object.
  std::string text = bytes;
  StructureRead read;
  {
    py::gil_scoped_release release;
    read = readStructureText(text, name, request);
  }
  if (read.error != StructureError::None) raiseStructureError(read, name);
  return chainsOf(std::move(read), name, name);
}

// Every row of an (n, 3) array of any real type into points, without an
// intermediate copy for float32 and float64 (any strides).
template <typename T>
void copyRows(const py::array& array, std::vector<_point>* points) {
  // unchecked tests the number of dimensions but not the element type, so the caller must pass an
  // array whose dtype really is T. Indexing through rows follows the array's strides, which lets
  // slices and transposed arrays work.
  const auto rows = array.unchecked<T, 2>();
  const py::ssize_t n = rows.shape(0);
  points->resize(static_cast<size_t>(n));
  for (py::ssize_t k = 0; k < n; ++k)
    (*points)[static_cast<size_t>(k)] = _point{static_cast<float>(rows(k, 0)), static_cast<float>(rows(k, 1)),
                                               static_cast<float>(rows(k, 2))};
}

std::vector<_point> pointsOf(const py::object& ca) {
  // numpy's own conversion, with its errors (a ragged list: ValueError).
  const py::array array = py::module_::import("numpy").attr("asarray")(ca);
  if (array.ndim() != 2 || array.shape(1) != 3) {
    std::string shape = "(";
    for (py::ssize_t d = 0; d < array.ndim(); ++d) shape += (d ? ", " : "") + std::to_string(array.shape(d));
    // Matches how Python prints a one-element tuple: five values in one dimension give "(5,)".
    if (array.ndim() == 1) shape += ",";
    throw py::value_error("ca must be an (n, 3) array of coordinates, got shape " + shape + ")");
  }
  if (array.shape(0) == 0) throw py::value_error("ca holds no residue; a chain needs at least one");
  const char kind = array.dtype().kind();
  // Refuses bool, complex, text and object arrays before the forced cast below, which would for
  // instance drop the imaginary part of complex numbers.
  if (kind != 'f' && kind != 'i' && kind != 'u')
    throw py::type_error("ca must hold real numbers, got dtype " + py::str(array.dtype()).cast<std::string>());
  std::vector<_point> points;
  // Compares dtype objects by identity, which holds for numpy's native float types. Others, such
  // as integers, float16 or byte-swapped floats, take the converting branch at the cost of one
  // temporary array.
  if (array.dtype().is(py::dtype::of<double>())) {
    copyRows<double>(array, &points);
  } else if (array.dtype().is(py::dtype::of<float>())) {
    copyRows<float>(array, &points);
  } else {
    const auto converted = py::array_t<double, py::array::forcecast>::ensure(array);
    copyRows<double>(converted, &points);
  }
  return points;
}

std::vector<ResidueId> idsOf(const py::object& given, size_t n) {
  std::vector<ResidueId> ids(n);
  if (given.is_none()) {
    for (size_t k = 0; k < n; ++k) ids[k].number = static_cast<int32_t>(k + 1);
    return ids;
  }
  const py::sequence list = py::reinterpret_borrow<py::sequence>(given);
  // A str is a sequence too: "123" for three residues would pass the length check and be split
  // into 1, 2 and 3. The borrow above merely wraps the object, so testing its type afterwards is
  // early enough.
  if (!py::isinstance<py::sequence>(given) || py::isinstance<py::str>(given))
    throw py::type_error("residue_ids must be a sequence of numbers or texts such as \"52A\"");
  if (static_cast<size_t>(py::len(list)) != n)
    throw py::value_error("residue_ids has " + std::to_string(py::len(list)) + " entries for " + std::to_string(n) +
                          " C-alphas");
  for (size_t k = 0; k < n; ++k) {
    const py::handle item = list[k];
    std::string text;
    if (py::isinstance<py::str>(item)) text = textBytes(item);
    else if (py::hasattr(item, "__index__")) text = py::str(py::int_(py::reinterpret_borrow<py::object>(item)));
    else throw py::type_error("residue_ids[" + std::to_string(k) + "] is neither a number nor a text");
    if (!parseResidueIdText(text, &ids[k])) {
      const py::str shown = messageText("residue_ids[" + std::to_string(k) + "] = '" + text +
                                        "' is not a residue number with an optional insertion code");
      // Set directly because py::value_error carries a C string, which would end at a NUL byte and
      // must be valid UTF-8, while the offending text may be neither. error_already_set then picks
      // up the error just set.
      PyErr_SetObject(PyExc_ValueError, shown.ptr());
      throw py::error_already_set();
    }
  }
  return ids;
}

// Serves both the Python constructor and unpickling. The coordinates come first because their
// count n is what the sequence and the residue numbers are measured against.
ChainHandle chainFromArray(const py::object& ca, const std::string& sequence, const std::string& name,
                           const std::string& chainId, const py::object& residueIds) {
  auto chain = std::make_shared<Chain>();
  chain->name = name;
  chain->data.chain = chainId;
  chain->data.points = pointsOf(ca);
  const size_t n = chain->data.points.size();
  if (sequence.size() != n)
    throw py::value_error("sequence has " + std::to_string(sequence.size()) + " letters for " + std::to_string(n) +
                          " C-alphas");
  // isalpha depends on the locale and may accept bytes above 127, hence the second test. The cast
  // to unsigned char is needed because a negative char is undefined for isalpha. Sizes are in
  // bytes, so a non-ASCII letter can already fail the length check above.
  for (size_t k = 0; k < n; ++k)
    if (!std::isalpha(static_cast<unsigned char>(sequence[k])) || static_cast<unsigned char>(sequence[k]) > 127)
      throw py::value_error("sequence[" + std::to_string(k) + "] is not an ASCII letter (one letter per residue)");
  chain->data.residues = sequence;
  chain->data.ids = idsOf(residueIds, n);
  // The reader's own rule for the coordinates a chain may hold.
  const std::string problem = coordinateProblem(chain->data);
  if (!problem.empty()) throw py::value_error("ca: " + problem);
  return chain;
}

// The coordinates as a read-only (n, 3) float32 view that keeps the chain alive.
py::array caView(const py::object& self) {
  const Chain& chain = self.cast<const Chain&>();
  const std::vector<_point>& points = chain.data.points;
  const py::ssize_t n = static_cast<py::ssize_t>(points.size());
  const py::ssize_t row = static_cast<py::ssize_t>(sizeof(_point)), column = static_cast<py::ssize_t>(sizeof(float));
  // Passing self as the base makes numpy refer to the chain's memory and hold a reference to the
  // chain; without a base, array_t would copy the data. Stepping 4 bytes from x reaches y and z,
  // and 12 bytes the next residue.
  py::array_t<float> view({n, py::ssize_t{3}}, {row, column}, points.empty() ? nullptr : &points[0].x, self);
  // An array over a base that is not itself an array starts out writeable. Clearing the flag stops
  // Python from altering coordinates that were checked when the chain was made.
  py::detail::array_proxy(view.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
  return std::move(view);
}

// Builds a new list on each access, so changing it in Python leaves the chain as it was.
py::list residueIdsOf(const Chain& chain) {
  py::list out;
  for (const ResidueId& id : chain.data.ids) out.append(textValue(residueIdText(id)));
  return out;
}

// Python's repr quotes and escapes the two texts, giving for example <qel.Chain 'a.pdb' chain 'A',
// 76 residues>.
std::string reprOf(const Chain& chain) {
  return "<qel.Chain " + py::repr(textValue(chain.name)).cast<std::string>() + " chain " +
         py::repr(textValue(chain.data.chain)).cast<std::string>() + ", " + std::to_string(chain.data.points.size()) +
         " residues>";
}

}  // namespace

void bindChain(py::module_& m) {
  // caView steps through the points as plain floats, so padding or another member in the struct
  // would make it return wrong coordinates.
  static_assert(sizeof(_point) == 3 * sizeof(float), "_point is three packed floats");
  py::class_<Chain, std::shared_ptr<Chain>>(m, "Chain", R"(One protein chain: its C-alphas, residue letters and numbers.

Chain(ca, sequence, *, name="<array>", chain="", residue_ids=None) makes one
from an (n, 3) array of coordinates in angstrom (any real dtype; kept as
float32, as files are read) and one ASCII letter per residue; residue_ids
are numbers or texts such as "52A" (default 1..n). read_chain() reads one
from a file, text or gemmi structure.)")
      .def(py::init(&chainFromArray), py::arg("ca"), py::arg("sequence"), py::kw_only(),
           py::arg("name") = "<array>", py::arg("chain") = "", py::arg("residue_ids") = py::none())
      .def_property_readonly("name", [](const Chain& c) { return textValue(c.name); },
                             "The file the chain was read from (as given), or its given name.")
      .def_property_readonly("chain", [](const Chain& c) { return textValue(c.data.chain); },
                             "The chain identifier ('' when the file has none).")
      .def_property_readonly("sequence", [](const Chain& c) { return c.data.residues; },
                             "One letter per residue, chain order ('X' for names outside the table).")
      .def_property_readonly("residue_ids", &residueIdsOf,
                             "Residue numbers with their insertion codes as texts: '52', '52A', '-3'.")
      .def_property_readonly("ca", &caView, "The C-alpha coordinates: a read-only (n, 3) float32 view, no copy.")
      .def_property_readonly("messages", [](const Chain& c) { return messageText(c.messages); },
                             "What the reader said about the file (\"error : NAME\" lines), or ''.")
      .def("__len__", [](const Chain& c) { return c.data.points.size(); })
      .def("__repr__", &reprOf)
      .def(py::pickle(
          [](const py::object& self) {
            const Chain& c = self.cast<const Chain&>();
            // The order here must match the indices read from state below. The coordinates are
            // copied so that the state does not keep a view into this chain.
            return py::make_tuple(caView(self).attr("copy")(), c.data.residues, textValue(c.name),
                                  textValue(c.data.chain), residueIdsOf(c), textValue(c.messages));
          },
          [](const py::tuple& state) {
            if (state.size() != 6) throw py::value_error("not the state of a qel.Chain");
            // Goes through the constructor's checks again, so a state with mismatched lengths
            // raises an error instead of making an inconsistent chain. Residue numbers travel as
            // texts, which keeps insertion codes such as 52A.
            ChainHandle chain = chainFromArray(state[0], state[1].cast<std::string>(), textBytes(state[2]),
                                               textBytes(state[3]), state[4]);
            // Set separately because the constructor takes no messages.
            chain->messages = textBytes(state[5]);
            return chain;
          }));

  // Registered without defaults, so a call must supply all the arguments: None for no chain name,
  // 0 for no particular model.
  m.def("_read_file", &readFile, py::arg("path"), py::arg("chain"), py::arg("all"), py::arg("model"));
  m.def("_read_text", &readText, py::arg("data"), py::arg("name"), py::arg("chain"), py::arg("all"),
        py::arg("model"));
}
