// Generated decoy chains for the prefilter benchmarks: compact, protein-like
// C-alpha chains of helices, strands and loops, each segment's direction the
// best of a few random ones at keeping the chain near its centre and free of
// clashes. Their profiles have the letter and word statistics of SCOP40
// domains (their scores against real domains are a little lower: median
// normalised score 0.044 against 0.049 for unrelated SCOP40 pairs).
// A decoy is named "decoy:SEED:LENGTH", which is all it takes to rebuild it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chain.h"

// The chain of one decoy (length residues, the same for the same seed).
std::vector<_point> decoyChain(uint64_t seed, uint32_t length);

// "decoy:SEED:LENGTH".
std::string decoyName(uint64_t seed, uint32_t length);

// Seed and length from a decoy's name; false when name is no decoy's.
bool parseDecoyName(const std::string& name, uint64_t* seed, uint32_t* length);

// A copy of chain with every coordinate moved by a normal deviate of
// sigma angstrom (the same for the same seed).
std::vector<_point> perturbedChain(const std::vector<_point>& chain, double sigma, uint64_t seed);
