// The PATH:CHAIN form of a structure argument.
#pragma once

#include <string>

#include "chain_request.h"

struct StructureSource {
  std::string path;
  ChainRequest request;  // First, or Named
};

// An argument that names an existing file is that file, read whole (its
// first chain with C-alpha atoms). Otherwise it splits at its last ':' into
// PATH and CHAIN, unless the part after the ':' holds a '/'; "PATH:" names
// the chain with a blank identifier. When that PATH names no file but the
// part before its own last ':' does, and CHAIN is a number from 1, it is
// PATH:CHAIN:MODEL: the chain of the model with that number.
StructureSource parseStructureArgument(const std::string& argument);

// The argument that names this chain of this file again.
std::string structureArgument(const std::string& path, const std::string& chain);
