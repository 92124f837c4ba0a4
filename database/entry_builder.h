// The database entries built from one input structure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "input_paths.h"
#include "methods.h"
#include "structure_chain.h"

// Longest chain taken into a database; the profile costs grow with its square.
constexpr uint32_t kMaxEntryLength = 100000;

struct EntryRecipe {
  const ProfileMethod* profileMethod = nullptr;  // qelAvA profile widths, or none
  bool searchProfile = false;                    // the qelSrv profile too
  bool allChains = false;                        // one entry per chain of a whole-file input
  bool keepChains = false;                       // the chains read, in the entries
};

struct BuiltEntry {
  std::string name;   // the names file's name: PATH, or PATH:CHAIN
  std::string chain;  // the chain read
  uint32_t residues = 0;
  std::vector<float> profile;        // raw profile, residues x dim
  std::vector<float> searchProfile;  // laplaceSeq profile, each column divided by its mean
  StructureChain structure;          // the chain read (keepChains)
};

struct BuiltInput {
  bool ok = false;
  bool notStructure = false;  // neither PDB atom records nor mmCIF atom sites
  std::string reason;         // why the input gave no entry
  std::string messages;       // the reader's messages, and chains left out
  std::vector<BuiltEntry> entries;
};

// Reads the input's chain (or, for allChains, every chain with at least two
// residues) and computes the profiles the recipe asks for. Inputs that
// cannot be read or have no chain of at least two residues are not ok.
BuiltInput buildEntries(const InputFile& input, const EntryRecipe& recipe);
