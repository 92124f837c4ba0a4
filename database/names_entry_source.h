// Where the structure of a names file's entry is read from.
#pragma once

#include <string>

#include "structure_argument.h"

// The entry's file: the file part of its path (PATH, PATH:CHAIN or
// PATH:CHAIN:MODEL), as it is or, when relative and not found so, beside the
// names file (namesDirectory); its chain: the entry's chain column, else the
// chain of the path, else the file's first chain with C-alphas.
StructureSource namesEntrySource(const std::string& namesDirectory, const std::string& path,
                                 const std::string& chain);

// The directory part of a path ("." when it has none).
std::string directoryOf(const std::string& path);
