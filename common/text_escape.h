// Backslash, tab, newline and carriage return written as \\, \t, \n and \r,
// so a text always stays one field of one line (names files, tables).
#pragma once

#include <string>
#include <vector>

void appendEscaped(std::string* out, const std::string& text);
std::string escapeText(const std::string& text);

// The inverse; a backslash before any other character (or at the end) is
// kept as it is.
std::string unescapeText(const std::string& text);

// The fields of a line split at its tabs (escaped tabs are not tabs), empty
// ones included: "a\t\tb" is {"a", "", "b"}.
std::vector<std::string> splitFields(const std::string& line);
