// Which chains of a structure file a reader returns, and what it found.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "structure_chain.h"

struct ChainRequest {
  enum Kind {
    First,  // the first chain that has a C-alpha
    Named,  // the chain with this identifier
    All,    // every chain that has a C-alpha, in file order
  };
  Kind kind = First;
  std::string name;
  uint32_t model = 0;  // the model numbered so (PDB MODEL records, mmCIF model numbers); 0: the first
};

struct ChainsFound {
  std::vector<StructureChain> chains;  // the chains asked for
  std::string messages;                // reader messages ("error : NAME" lines) of those chains
  bool coordinates = false;            // the file holds atom records at all
  std::vector<std::string> proteinChains;  // identifiers of the chains with C-alphas seen
  std::vector<std::string> otherChains;    // identifiers of chains seen without C-alphas
  bool modelFound = true;                  // the model asked for is there
  uint32_t models = 0;                     // models the text has, when modelFound is false
};
