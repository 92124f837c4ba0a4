// The alignment columns of one hit: its chain read from the file the names
// file gives, compared with the query; optionally its superposition written.
#pragma once

#include <string>

#include "hit_table.h"
#include "methods.h"
#include "moved_structure.h"
#include "names_file.h"
#include "structure_chain.h"

struct HitAligner {
  const ProfileMethod* method = nullptr;
  std::string namesFile;  // relative entry paths are resolved from its folder (entry_path.h)
  std::string superposeDir;    // "": write nothing
  StructureFormat format = StructureFormat::pdb;
};

struct AlignedQuery {
  std::string argument;  // as given on the command line or in the list
  StructureChain chain;
  uint32_t number = 0;   // 1-based, in the order of the call
};

// The hit's chain: the entry's path as it is or beside the names file, its
// chain (the first with C-alphas when the entry names none). False with a
// one-line reason when the file cannot be read, has no such chain, or the
// chain's length differs from the names file's.
bool readHitChain(const HitAligner& aligner, const NamesEntry& entry, std::string* path, StructureChain* chain,
                  std::string* reason);

// Compares the query (chain a of compareChains) with the hit read from path
// (chain b): the superposition moves the hit onto the query. Writes
// DIR/Q-R.txt and DIR/Q-R.pdb (or .cif) when superposeDir is set. False
// with a one-line reason; row->aligned is then false.
bool alignHit(const HitAligner& aligner, const AlignedQuery& query, const std::string& path,
              const StructureChain& target, HitRow* row, std::string* reason);
