// The coordinates a chain may hold: finite and within kMaxCoordinate of the
// origin on each axis. Larger values fit no PDB coordinate field (8.3f holds
// -999.999 to 9999.999), and non-finite ones would make every distance,
// superposition and score of the chain meaningless.
#pragma once

#include <string>

#include "structure_chain.h"

// Largest magnitude of a coordinate accepted, in Å.
constexpr double kMaxCoordinate = 1.0e4;

// Whether x is a number within kMaxCoordinate of 0.
inline bool coordinateInRange(double x) { return x >= -kMaxCoordinate && x <= kMaxCoordinate; }

// "" when every C-alpha of the chain is in range, otherwise a one-line
// reason naming the first residue that is not.
std::string coordinateProblem(const StructureChain& chain);
