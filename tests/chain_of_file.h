// The default chain of a structure file as every program reads it, for
// tests and benchmarks that need a real chain's coordinates or letters.
#pragma once

#include <string>
#include <vector>

#include "structure_file.h"

// The file's first chain with C-alpha atoms; an empty chain when there is none.
inline StructureChain chainOfFile(const std::string& path) {
  StructureRead read = readStructureFile(path);
  return read.chains.empty() ? StructureChain() : std::move(read.chains.front());
}

inline std::vector<_point> pointsOfFile(const std::string& path) { return chainOfFile(path).points; }
