/*
 * Reads the options for the extra output files, then compares the two chains and writes the files
 * asked for. An empty name in OvoOutputs means that file is not wanted, and parsing has to come
 * first because writing relies on the checked names.
 */
#include "ovo_outputs.h"

#include "compare_chains.h"
#include "moved_structure.h"
#include "structure_argument.h"
#include "superposition_text.h"

bool parseOvoOutputs(int argc, char** argv, int first, OvoOutputs* outputs, std::string* error) {
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string* target = arg == "--matrix" ? &outputs->matrixFile
                          : arg == "--superposed" ? &outputs->superposedFile
                                                  : nullptr;
    if (!target) {
      *error = "unknown option " + arg;
      return false;
    }
    // An empty name is refused because it would later read as an option not given.
    if (i + 1 >= argc || argv[i + 1][0] == '\0') {
      *error = arg + " needs a file name";
      return false;
    }
    *target = argv[++i];
  }
  // Filled only to test the ending, so a bad name fails before the comparison runs.
  StructureFormat format;
  if (!outputs->superposedFile.empty() && !structureFormatOfName(outputs->superposedFile, &format)) {
    *error = "--superposed needs a name ending in .pdb, .ent, .cif or .mmcif";
    return false;
  }
  return true;
}

bool writeOvoOutputs(const OvoOutputs& outputs, const ProfileMethod& method, const _seq& second, const _seq& first,
                     const std::string& secondArgument, const std::string& firstArgument, std::string* error) {
  ChainComparison comparison;
  if (!compareSeqs(method, second, first, &comparison, error)) return false;
  if (!outputs.matrixFile.empty() &&
      !writeSuperpositionText(outputs.matrixFile, comparison.superposition, firstArgument, secondArgument, error))
    return false;
  if (outputs.superposedFile.empty()) return true;
  StructureFormat format = StructureFormat::pdb;
  // The result is not tested here: parseOvoOutputs has already accepted this name.
  structureFormatOfName(outputs.superposedFile, &format);
  return writeMovedStructure(parseStructureArgument(firstArgument).path, rigidMotionOf(comparison.superposition),
                             outputs.superposedFile, format, error);
}
