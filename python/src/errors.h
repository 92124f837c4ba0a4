// The module's exceptions: the programs' messages as the Python exception
// a caller expects (ValueError, FileNotFoundError, ConnectionError, ...).
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "structure_file.h"

// Raises OSError(code, reason, path), which Python makes the subclass of
// the errno (FileNotFoundError, PermissionError, IsADirectoryError, ...).
[[noreturn]] void raiseOsError(PyObject* type, int code, const std::string& reason, const std::string& path);

// ValueError("embedded null byte"), as Python's own file functions say,
// when text holds a NUL (the C library would end the name there).
void refuseNul(const std::string& text);

// Raises ConnectionError with the message.
[[noreturn]] void raiseConnectionError(const std::string& message);

// Raises the exception of a failed structure read of path: the OSError of
// its errno when it cannot be opened or read (a directory included),
// otherwise ValueError with "PATH: REASON" (damaged or too large, not
// parsable, no such chain).
[[noreturn]] void raiseStructureError(const StructureRead& read, const std::string& path);
