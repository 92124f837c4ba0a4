// Chains and helpers of the refinement tests.
#pragma once

#include <string>
#include <vector>

#include "aligned_pairs.h"
#include "chain.h"

// C-alphas of a fixture in tests/refine/data (name without ".pdb").
std::vector<_point> fixtureChain(const std::string& name);
std::string fixturePath(const std::string& name);

// Points rotated about an arbitrary axis and shifted.
std::vector<_point> rotatedCopy(const std::vector<_point>& points);

// Standard output of a command run through the shell, and whether it exited 0.
bool runCommand(const std::string& command, std::string* out);

// Whether a program is on PATH.
bool haveProgram(const std::string& name);

// A PDB file of C-alphas with the given residue numbers.
void writeCaPdb(const std::string& path, const std::vector<_point>& points, const std::vector<int>& numbers);
