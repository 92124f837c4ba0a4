// A whole structure file (every model, chain and atom) moved rigidly and
// written again, as PDB or mmCIF.
#pragma once

#include <string>

// x' = translation + rotation x.
struct RigidMotion {
  double rotation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double translation[3] = {0, 0, 0};
};

enum class StructureFormat { pdb, mmcif };

// The format an output name asks for: ".pdb" or ".ent" PDB, ".cif" or
// ".mmcif" mmCIF (case-insensitive). False for any other name.
bool structureFormatOfName(const std::string& path, StructureFormat* format);

// Whether the structure at inPath can be written in format: PDB holds chain
// names of two characters at most. False with a one-line reason then; true
// also when the file cannot be read (writeMovedStructure says why).
bool movedStructureFits(const std::string& inPath, StructureFormat format, std::string* error);

// Reads the structure at inPath (PDB or mmCIF, plain or gzip, told apart by
// content), moves every atom by motion and writes it to outPath in format.
// False with a one-line reason; outPath is then absent or left as it was.
bool writeMovedStructure(const std::string& inPath, const RigidMotion& motion, const std::string& outPath,
                         StructureFormat format, std::string* error);
