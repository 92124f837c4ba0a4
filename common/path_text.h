// Paths as text.
#pragma once

#include <string>

// The directory part of a path, such as a names file's folder: "." for a
// bare file name, "/" for a file in the root.
std::string directoryOf(const std::string& path);
