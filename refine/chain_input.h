// Reading the chains of the all-versus-all refinement: the one place that
// knows the structure file format.
#pragma once

#include <string>
#include <vector>

#include "chain.h"

// The C-alphas of a structure argument's chain (PDB or mmCIF, plain or gzip;
// PATH:CHAIN, or the first chain with C-alphas). False with a one-line reason
// when the file cannot be read or the chain holds fewer than three C-alphas.
bool readStructureChain(const std::string& path, std::vector<_point>* points, std::string* error);

// The inputs named on a command line: a directory stands for its regular
// files in name order, a file (or PATH:CHAIN) for itself. False with a reason
// when a name is neither.
bool expandInputs(const std::vector<std::string>& names, std::vector<std::string>* paths, std::string* error);
