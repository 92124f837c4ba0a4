// Profiles, databases and reference scores for the search kernel tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qel.h"

// C-alpha coordinates (x, y, z per residue) of a PDB file's first chain.
std::vector<float> chainCoordinates(const std::string& pdbFile);

// A chain of n residues 3.8 apart wandering at random (fixed by seed).
std::vector<float> wanderingChain(uint32_t n, uint32_t seed);

// The query profile a client's coordinates give (not normalised).
std::vector<float> queryProfile(const std::vector<float>& coordinates);

// A database member's profile: the query profile, normalised per column.
std::vector<float> memberProfile(const std::vector<float>& coordinates);

// The host's score of a raw query profile against a member profile:
// sw(2, member, normalised query, nu 0.41, gap -0.5); with kernelParam 1
// divided by sqrt((Lq - 1) * (Lt - 1)), 0 when a length is below 2.
float hostScore(const std::vector<float>& member, const std::vector<float>& query, int kernelParam);

// A database written as "qel-sw.db" in the working directory and placed on
// the device; released on destruction.
struct DeviceDb {
  explicit DeviceDb(const std::vector<std::vector<float>>& members);
  ~DeviceDb();
  DeviceDb(const DeviceDb&) = delete;
  DeviceDb& operator=(const DeviceDb&) = delete;
  qel::_sequences_descs db;
};

// All count results of one query.
std::vector<qel::_query_result> search(qel::_sequences_descs& db, const std::vector<float>& query, uint32_t count,
                                       int kernelParam);
