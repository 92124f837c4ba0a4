// qelOvO: aligns the C-alpha chains of two PDB files by their profiles.
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "aligners.h"
#include "chain.h"
#include "divide_by_avg.h"
#include "methods.h"
#include "ovo_outputs.h"
#include "load_pdb.h"
#include "qel_version.h"
#include "scoring.h"

namespace {

void printUsage() {
  std::cout << "Usage is \"qelOvO [-method] [PDB file name] [PDB file name] with method = nw or sw" << std::endl;
}

// Clearing the pointers makes a repeated release of the same record harmless, since free ignores
// null.
void release(_seq* seq) {
  std::free(seq->values);
  std::free(seq->coords);
  seq->values = nullptr;
  seq->coords = nullptr;
}

// The aligners need two residues per chain; says why not, otherwise nothing.
bool alignable(const _seq& seq, const char* fileName) {
  const std::string refusal = chainRefusal(seq, fileName);
  if (refusal.empty()) return true;
  std::cout << refusal << std::endl;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Only as the sole argument: any other command line keeps its old meaning.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    printUsage();
    std::cout << "After the three arguments, optional outputs:\n"
                 "  --matrix FILE      the rotation and translation moving the first file's\n"
                 "                     aligned C-alphas onto the second's\n"
                 "  --superposed FILE  the first file's whole structure moved onto the second,\n"
                 "                     PDB (.pdb, .ent) or mmCIF (.cif, .mmcif)\n"
                 "A file is PATH or PATH:CHAIN (PDB or mmCIF, plain or gzip); PATH:CHAIN:MODEL\n"
                 "picks a model of an NMR ensemble (otherwise the first).\n";
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << "qelOvO " QEL_VERSION << std::endl;
    return 0;
  }
  // Three arguments, then optional outputs.
  OvoOutputs outputs;
  std::string optionError;
  // With fewer than three arguments the parser is not run, so optionError stays empty and only the
  // usage appears.
  if (argc < 4 || !parseOvoOutputs(argc, argv, 4, &outputs, &optionError)) {
    if (!optionError.empty()) std::cerr << "qelOvO: " << optionError << "\n";
    printUsage();
    return 1;
  }
  const ProfileMethod* method = findProfileMethod(argv[1]);
  if (!method) {
    printUsage();
    return 1;
  }
  const uint32_t dim = method->dim;
  const char* firstFile = argv[2];
  const char* secondFile = argv[3];
  // Must come before loadPDB, which already prints to standard output; a refused output name then
  // ends the run with no chain read.
  if (outputs.any() && !checkOvoOutputs(outputs, firstFile, secondFile, &optionError)) {
    std::cerr << "qelOvO: " << optionError << "\n";
    return 2;
  }

  // The second file is loaded first, so its messages come first, and if it is refused the first
  // file is not loaded at all.
  _seq second = loadPDB(secondFile, static_cast<int>(dim), method->widths);
  if (!alignable(second, secondFile)) {
    // A chain of one residue is refused although its arrays were allocated, so they have to be
    // released here.
    release(&second);
    return 2;
  }
  _seq first = loadPDB(firstFile, static_cast<int>(dim), method->widths);
  if (!alignable(first, firstFile)) {
    release(&second);
    release(&first);
    return 2;
  }

  bool done;
  if (method->local) {
    // The local method passes both profiles through divideByAvg, over the whole length of each
    // chain, before swa reads them; the global method uses them as loaded.
    divideByAvg(dim, second.values, 0, second.length);
    divideByAvg(dim, first.values, 0, first.length);
    done = swa(dim, second, first, localNu(dim), localGap(dim));
  } else {
    done = nwa(dim, second, first, globalNu(dim));
  }
  std::string outputError;
  // Outputs are attempted only after a successful alignment, and a failure to write them makes the
  // whole run count as failed.
  if (done && outputs.any() && !writeOvoOutputs(outputs, *method, second, first, secondFile, firstFile, &outputError)) {
    std::cerr << "qelOvO: " << outputError << "\n";
    done = false;
  }

  std::free(second.values);
  std::free(first.values);
  std::free(second.coords);
  std::free(first.coords);
  // Exit status 1 is kept for a command line that cannot be understood; 2 covers refused output
  // names, unusable chains, and a failed alignment or output.
  return done ? 0 : 2;
}
