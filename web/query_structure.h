// The query chain of an uploaded structure file: the one place where the web
// server reads structures.
#pragma once

#include <string>
#include <vector>

#include "chain.h"

struct QueryStructure {
  std::string format;               // "pdb"
  bool gzip = false;
  std::string chain;                // the chain read ("" : the file's first chain)
  std::vector<std::string> chains;  // chain identifiers in the file, in order
  std::string residues;             // one letter per residue
  std::vector<_point> points;       // C-alpha positions
};

// Reads bytes (PDB text, plain or gzip) for chain ("" : the first chain, as
// qelMkDB reads a file). False with a one-line reason for anything that is
// not such a file or has fewer than two C-alpha residues there.
bool readUploadedStructure(const std::string& bytes, const std::string& chain, QueryStructure& query,
                           std::string& error);

// The same for a file on disk (an entry of the database).
bool readStructureFile(const std::string& path, const std::string& chain, QueryStructure& query,
                       std::string& error);
