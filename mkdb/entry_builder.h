// One database entry, built from one input structure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "methods.h"

// Longest chain taken into a database; the profile costs grow with its square.
constexpr uint32_t kMaxEntryLength = 100000;

struct EntryRecipe {
  const ProfileMethod* profileMethod = nullptr;  // qelAvA profile widths, or none
  bool searchProfile = false;                    // the qelSrv profile too
};

struct BuiltEntry {
  bool ok = false;
  std::string reason;    // why the input was skipped
  std::string messages;  // the reader's messages
  uint32_t residues = 0;
  std::vector<float> profile;        // raw profile, residues x dim
  std::vector<float> searchProfile;  // laplaceSeq profile, each column divided by its mean
};

// Reads the file's chain and computes the profiles the recipe asks for.
// Inputs that cannot be read or have fewer than two residues are not ok.
BuiltEntry buildEntry(const std::string& path, const EntryRecipe& recipe);
