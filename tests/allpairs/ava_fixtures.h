// Profiles, database files, a full-matrix reference and a runner for the
// qelAvA tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Profile of a PDB file (path), computed with loadPDB and the widths of
// "-nw1" (dim 1) or "-nw2" (dim 2).
std::vector<float> pdbProfile(const std::string& path, uint32_t dim);

// Path of an example PDB file by name.
std::string examplePdb(const std::string& name);

// A fresh file path in a per-process scratch folder.
std::string scratchPath(const std::string& name);
void writeBytes(const std::string& path, const std::string& bytes);

// Full-matrix evaluation of the cell rules, written independently of the
// aligners: V(i,j) for all cells, border 0, final score as the method says.
float fullMatrixGlobal(uint32_t dim, const float* a, uint32_t la, const float* b, uint32_t lb, float nu);
float fullMatrixLocal(uint32_t dim, const float* a, uint32_t la, const float* b, uint32_t lb, float nu, float gap);

// How the default stream formatting prints one score.
std::string scoreText(float score);

struct RunResult {
  std::string out;  // standard output
  int status = -1;  // exit status, -1 when not a normal exit
};

// Runs argv[0] with exactly these arguments (no shell), capturing stdout.
RunResult runCommand(const std::vector<std::string>& argv);

// Runs the built qelAvA with these arguments.
RunResult runAvA(const std::vector<std::string>& args);
