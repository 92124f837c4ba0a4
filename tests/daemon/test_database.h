// Real chains for the daemon tests and the database files made from them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct TestChain {
  std::string name;
  std::vector<float> xyz;      // C-alpha coordinates, residue-major
  std::vector<float> profile;  // laplaceSeq profile normalised with divideByAvg, dim 2
};

// The chains of the bundled example PDB files, each read up to its first TER.
const std::vector<TestChain>& sharedChains();

// Writes dir/qel-sw.db holding the chains' profiles in order.
void writeSearchDatabase(const std::filesystem::path& dir, const std::vector<TestChain>& chains);

// A fresh working directory holding "qel-sw.db" of the given chains and the
// engine's "QEL.cl".
std::filesystem::path serviceDirectory(const std::vector<TestChain>& chains);

struct RankedEntry {
  uint32_t index;
  float score;
};

// The response as the engine must rank it: every database chain scored with
// the host local aligner against the normalised query profile, best first;
// kernelParam 1 divides by the geometric mean of the two lengths less one.
std::vector<RankedEntry> expectedRanking(const std::vector<TestChain>& database, const std::vector<float>& queryXyz,
                                         uint32_t resultCount, int kernelParam = 0);

// The wire bytes of a response.
std::vector<RankedEntry> parseResponse(const std::string& bytes);
