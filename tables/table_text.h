// Text of the fields of a result table.
#pragma once

#include <string>

#include "text_escape.h"

#include "structure_chain.h"

// Backslash, tab, newline and carriage return written as \\, \t, \n and \r,
// as the names file writes paths: a field never splits a line or a row.
std::string escapeField(const std::string& text);

// The inverse of escapeField; a backslash before any other character (or at
// the end) is kept as it is.
std::string unescapeField(const std::string& text);

// A number as a default text stream writes it: at most six significant
// digits, general notation ("0.971008", "3", "2.51201e-17", "inf").
std::string numberText(double value);

// The same appended to text, without a stream (printf's "%g" rules).
void appendNumber(std::string* text, double value);


// Residue number with its insertion code, if any: "52", "52A", "-3".
std::string residueIdText(const ResidueId& id);

// The inverse of residueIdText: an optional '-', digits within int32, and
// at most one insertion code: a byte other than a digit, a blank, a control
// character or DEL (a damaged file's byte above 127 reads back as it was).
// False for anything else.
bool parseResidueIdText(const std::string& text, ResidueId* id);
