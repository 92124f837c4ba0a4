/*
 * Moves text between C++ byte strings and Python str. Both decoders share one helper and differ
 * only in the error handler they pass it; textBytes undoes the surrogateescape one.
 */
#include "text_value.h"

namespace py = pybind11;

namespace {

py::str decoded(const std::string& text, const char* errors) {
  PyObject* value = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), errors);
  if (value == nullptr) throw py::error_already_set();
  // The decoder hands back a new reference, so it is stolen, not borrowed; borrowing would leak
  // it.
  return py::reinterpret_steal<py::str>(value);
}

}  // namespace

py::str textValue(const std::string& text) { return decoded(text, "surrogateescape"); }

py::str messageText(const std::string& text) { return decoded(text, "backslashreplace"); }

std::string textBytes(const py::handle& text) {
  if (!py::isinstance<py::str>(text)) throw py::type_error("expected a str");
  const py::object bytes =
      py::reinterpret_steal<py::object>(PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogateescape"));
  if (!bytes) throw py::error_already_set();
  // The length is passed along because a str may hold NUL characters.
  return std::string(PyBytes_AS_STRING(bytes.ptr()), static_cast<size_t>(PyBytes_GET_SIZE(bytes.ptr())));
}
