/*
 * Handles the optional output files in three steps that share one OvoOutputs: parsing the options,
 * checking the names against the inputs and each other, then comparing the chains and writing.
 * Each step returns false with a reason in error. The writing step relies on the first for a valid
 * --superposed ending and does not repeat the checks of the second.
 */
#include "ovo_outputs.h"

#include <sys/stat.h>

#include "compare_chains.h"
#include "moved_structure.h"
#include "structure_argument.h"
#include "superposition_text.h"

bool parseOvoOutputs(int argc, char** argv, int first, OvoOutputs* outputs, std::string* error) {
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    // A repeated option overwrites the earlier name, so the last one counts.
    std::string* target = arg == "--matrix" ? &outputs->matrixFile
                          : arg == "--superposed" ? &outputs->superposedFile
                                                  : nullptr;
    if (!target) {
      *error = "unknown option " + arg;
      return false;
    }
    if (i + 1 >= argc || argv[i + 1][0] == '\0') {
      *error = arg + " needs a file name";
      return false;
    }
    *target = argv[++i];
  }
  StructureFormat format;
  // The format itself is dropped here; only the ending is tested, and later steps derive the
  // format from the name again.
  if (!outputs->superposedFile.empty() && !structureFormatOfName(outputs->superposedFile, &format)) {
    *error = "--superposed needs a name ending in .pdb, .ent, .cif or .mmcif";
    return false;
  }
  return true;
}

namespace {

// Whether two paths name one existing file.
bool sameFile(const std::string& a, const std::string& b) {
  struct stat x, y;
  // Device and inode numbers identify the file, so a link or another spelling such as ./a.pdb for
  // a.pdb is recognised. stat fails for a file that does not exist yet, which gives false, so the
  // callers compare the names as text too.
  return stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

}  // namespace

bool checkOvoOutputs(const OvoOutputs& outputs, const std::string& firstArgument, const std::string& secondArgument,
                     std::string* error) {
  // Only the path part is compared, so an input given with a chain suffix still matches an output
  // of the same path.
  const std::string first = parseStructureArgument(firstArgument).path;
  const std::string second = parseStructureArgument(secondArgument).path;
  const struct {
    const char* option;
    const std::string& path;
  } files[] = {{"--matrix", outputs.matrixFile}, {"--superposed", outputs.superposedFile}};
  for (const auto& f : files) {
    if (f.path.empty()) continue;
    for (const std::string& input : {first, second}) {
      if (f.path == input || sameFile(f.path, input)) {
        *error = std::string(f.option) + " " + f.path + " is an input file: give another name";
        return false;
      }
    }
  }
  if (!outputs.matrixFile.empty() &&
      (outputs.matrixFile == outputs.superposedFile || sameFile(outputs.matrixFile, outputs.superposedFile))) {
    *error = "--matrix and --superposed name the same file";
    return false;
  }
  StructureFormat format = StructureFormat::pdb;
  if (outputs.superposedFile.empty() || !structureFormatOfName(outputs.superposedFile, &format)) return true;
  if (!movedStructureFits(first, format, error)) {
    *error += " (a --superposed name ending in .cif)";
    return false;
  }
  return true;
}

bool writeOvoOutputs(const OvoOutputs& outputs, const ProfileMethod& method, const _seq& second, const _seq& first,
                     const std::string& secondArgument, const std::string& firstArgument, std::string* error) {
  ChainComparison comparison;
  // The second chain takes the first place, as in the aligner calls in main; swapping the two
  // would reverse the direction of the motion.
  if (!compareSeqs(method, second, first, &comparison, error)) return false;
  if (!outputs.matrixFile.empty() &&
      !writeSuperpositionText(outputs.matrixFile, comparison.superposition, firstArgument, secondArgument, error))
    return false;
  if (outputs.superposedFile.empty()) return true;
  StructureFormat format = StructureFormat::pdb;
  // The result can be ignored because parseOvoOutputs accepts only names whose format is known.
  structureFormatOfName(outputs.superposedFile, &format);
  return writeMovedStructure(parseStructureArgument(firstArgument).path, rigidMotionOf(comparison.superposition),
                             outputs.superposedFile, format, error);
}
