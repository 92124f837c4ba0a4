/*
 * Reads the chain of a database hit and fills the alignment columns of its row. readHitChain comes
 * first and delivers the path and chain that alignHit then compares with the query. When a
 * superposition folder is set, alignHit also writes two files per hit before the row counts as
 * aligned.
 */
#include "hit_alignment.h"

#include "compare_chains.h"
#include "entry_path.h"
#include "moved_structure.h"
#include "structure_argument.h"
#include "structure_file.h"
#include "superposition_text.h"

bool readHitChain(const HitAligner& aligner, const NamesEntry& entry, std::string* path, StructureChain* chain,
                  std::string* reason) {
  const StructureSource source = namesEntrySource(aligner.namesFile, entry.path, entry.chain);
  *path = source.path;
  StructureRead read = readStructureFile(*path, source.request);
  if (read.error != StructureError::None) {
    *reason = *path + ": " + read.reason;
    return false;
  }
  // A read without an error may still hold no chain, and front() below needs one.
  if (read.chains.empty()) {
    *reason = *path + ": no C-alpha atoms";
    return false;
  }
  // A different length means the file is not the chain the database entry was made from, so its
  // residues would not match the hit.
  if (read.chains.front().points.size() != entry.residues) {
    *reason = *path + ": " + std::to_string(read.chains.front().points.size()) +
              " residues, the names file says " + std::to_string(entry.residues);
    return false;
  }
  *chain = std::move(read.chains.front());
  return true;
}

bool alignHit(const HitAligner& aligner, const AlignedQuery& query, const std::string& path,
              const StructureChain& target, HitRow* row, std::string* reason) {
  // Cleared first, so each early return leaves the row unaligned.
  row->aligned = false;
  ChainComparison comparison;
  std::string error;
  if (!compareChains(*aligner.method, query.chain, target, &comparison, &error)) {
    *reason = path + ": " + error;
    return false;
  }
  if (!aligner.superposeDir.empty()) {
    // Query 2 and rank 5 with folder out give out/2-5, to which .txt and .pdb or .cif are added.
    const std::string stem =
        aligner.superposeDir + "/" + std::to_string(query.number) + "-" + std::to_string(row->rank);
    const std::string moved = structureArgument(path, target.chain);
    if (!writeSuperpositionText(stem + ".txt", comparison.superposition, moved, query.argument, &error) ||
        !writeMovedStructure(path, rigidMotionOf(comparison.superposition),
                             stem + (aligner.format == StructureFormat::pdb ? ".pdb" : ".cif"), aligner.format,
                             &error)) {
      *reason = error;
      // The hint to use cif is added only when the structure does not fit the pdb format, not
      // after other failures.
      std::string unfit;
      if (aligner.format == StructureFormat::pdb && !movedStructureFits(path, aligner.format, &unfit))
        *reason += " (--superpose-format cif)";
      return false;
    }
  }
  row->alignment = hitAlignmentOf(comparison, true, query.chain, target);
  row->aligned = true;
  return true;
}
