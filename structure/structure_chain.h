// One protein chain as read from a structure file: what every program needs
// of it, whatever the file's format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chain.h"

// A residue's number in the file, with its insertion code (' ' when none).
struct ResidueId {
  int32_t number = 0;
  char insertion = ' ';
};

struct StructureChain {
  std::string chain;            // chain identifier as the file gives it ("" when it has none)
  std::string residues;         // one letter per residue, chain order
  std::vector<_point> points;   // C-alpha positions, chain order
  std::vector<ResidueId> ids;   // residue numbers, chain order
};
