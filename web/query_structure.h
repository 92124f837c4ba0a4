// The chains qelWeb reads: the query of an upload and the chain of a
// database entry, both through the structure layer.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "read_gate.h"
#include "structure_chain.h"

struct QueryStructure {
  std::string format;               // "pdb" or "mmcif"
  bool gzip = false;
  std::vector<std::string> chains;  // identifiers of the chains with C-alpha atoms, file order
  StructureChain chain;             // the chain read
};

// Reads an upload (PDB or mmCIF, plain or gzip) for chain ("": the file's
// first chain with C-alpha atoms, as qelMkDB reads it). False with a
// one-line reason for anything that is not such a file or has fewer than two
// C-alpha residues in that chain.
// The text may be at most maxText long (after gzip), and is read only with
// a share of gate (waiting at most until deadline); tooLarge tells a refusal
// by size (the upload's text, or its share larger than the gate's budget)
// and busy one that waited past the deadline.
struct UploadLimits {
  size_t maxText;
  ReadGate* gate;
  std::chrono::steady_clock::time_point deadline;
};
bool readUploadedStructure(const std::string& bytes, const std::string& name, const std::string& chain,
                           const UploadLimits& limits, QueryStructure& query, std::string& error, bool& tooLarge,
                           bool& busy);

// The file of a database entry's path as the names file gives it: PATH of
// a PATH:CHAIN name (qelMkDB --all-chains), else the path itself.
std::string entryFile(const std::string& path);

// The chain of a database entry: path as the names file gives it (a
// PATH:CHAIN name reads that chain), else the chain column's chain ("": the
// first chain).
bool readEntryStructure(const std::string& path, const std::string& chain, QueryStructure& entry,
                        std::string& error);
