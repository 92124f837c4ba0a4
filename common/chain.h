// Record types of a residue chain.
#pragma once

#include <cstdint>
#include <string>

// One C-alpha position in angstrom.
struct _point {
  float x;
  float y;
  float z;
};

// One residue chain. Copies share values and coords (the holder that got the
// record from loadPDB releases them with free); destruction releases only
// residues. The profile dimension travels beside the record.
struct _seq {
  uint32_t length = 0;
  float* values = nullptr;  // length x dim floats, residue-major
  std::string residues;     // one letter per residue
  _point* coords = nullptr; // length positions in chain order
};
