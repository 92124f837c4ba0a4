// Protein-like C-alpha chains for benchmark databases: helices and strands
// joined by turns in random directions.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

// n residues as x, y, z triples.
std::vector<float> syntheticChain(uint32_t n, std::mt19937& random);

// count profiles, two values per residue, already normalised as database
// members are; lengths uniform in [shortest, longest]. Each is a window of a
// long synthetic chain's query profile.
std::vector<std::vector<float>> syntheticMembers(uint32_t count, uint32_t shortest, uint32_t longest, uint32_t seed);

// The raw (not normalised) query profile of a synthetic chain of n residues.
std::vector<float> syntheticQuery(uint32_t n, uint32_t seed);
