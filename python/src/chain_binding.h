// qel.Chain: one protein chain's C-alphas, letters and residue numbers.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <string>

#include "structure_chain.h"

struct Chain {
  std::string name;      // the file (as given) or the name given
  StructureChain data;
  std::string messages;  // the reader's lines ("error : NAME" for unknown residue names)
};

using ChainHandle = std::shared_ptr<Chain>;

void bindChain(pybind11::module_& m);
