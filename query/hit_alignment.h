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
  std::string namesDirectory;  // relative paths not found as they are are tried here
  std::string superposeDir;    // "": write nothing
  StructureFormat format = StructureFormat::pdb;
};

struct AlignedQuery {
  std::string argument;  // as given on the command line or in the list
  StructureChain chain;
  uint32_t number = 0;   // 1-based, in the order of the call
};

// The query is chain a of compareChains, the hit chain b: the superposition
// moves the hit onto the query. Writes DIR/Q-R.txt and DIR/Q-R.pdb (or
// .cif) when superposeDir is set. False with a one-line reason when the
// hit's file cannot be read, its chain differs in length from the names
// file, or an output cannot be written; row->aligned is then false.
bool alignHit(const HitAligner& aligner, const AlignedQuery& query, const NamesEntry& entry, HitRow* row,
              std::string* reason);
