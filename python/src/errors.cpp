#include "errors.h"

#include "text_value.h"

#include <cerrno>
#include <cstring>

namespace py = pybind11;

namespace {

// The errno whose text the reason is, or 0.
int errnoOf(const std::string& reason) {
  for (int code = 1; code < 134; ++code)
    if (reason == std::strerror(code)) return code;
  return 0;
}

}  // namespace

void raiseOsError(PyObject* type, int code, const std::string& reason, const std::string& path) {
  const py::tuple args = py::make_tuple(code, reason, path);
  PyErr_SetObject(type, args.ptr());
  throw py::error_already_set();
}

void refuseNul(const std::string& text) {
  if (text.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
}

void raiseConnectionError(const std::string& message) {
  PyErr_SetString(PyExc_ConnectionError, message.c_str());
  throw py::error_already_set();
}

void raiseStructureError(const StructureRead& read, const std::string& path) {
  // OSError(errno, ...) is made as its subclass: FileNotFoundError, PermissionError, ...
  const int code = errnoOf(read.reason);
  if (read.error == StructureError::CannotOpen || (read.error == StructureError::Unreadable && code != 0))
    raiseOsError(PyExc_OSError, code != 0 ? code : ENOENT, read.reason, path);
  if (read.error == StructureError::Unreadable && read.reason == "is a directory")
    raiseOsError(PyExc_OSError, EISDIR, read.reason, path);
  // The reason can quote the file's bytes (a residue name): shown, never a decoding error.
  PyErr_SetObject(PyExc_ValueError, messageText(path + ": " + read.reason).ptr());
  throw py::error_already_set();
}
