// Text from files and paths as Python strings. Structure files are bytes:
// a damaged one can put any byte in a chain name or an insertion code, and
// a path need not be UTF-8. Such text is decoded as Python decodes file
// names (UTF-8 with "surrogateescape"), so it never fails and encodes back
// to the same bytes.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

pybind11::str textValue(const std::string& text);

// The same for messages meant to be read: bytes that are not UTF-8 shown as
// \xNN escapes.
pybind11::str messageText(const std::string& text);

// The bytes of a str made by textValue (or any str): UTF-8, surrogates back to
// the bytes they stand for.
std::string textBytes(const pybind11::handle& text);
