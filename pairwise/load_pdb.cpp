/*
 * Turns a structure argument into a _seq that owns its coordinates and profile values. The
 * argument is split into a path and a request, the reader's messages go to standard output ahead
 * of any error line, and the first chain returned is copied and profiled. A failure gives back a
 * default-constructed record rather than a status, and chainRefusal judges a record by its length
 * alone.
 */
#include "load_pdb.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "profile.h"
#include "structure_argument.h"
#include "structure_file.h"

namespace {

// The reader's complaint, if any, in the words qelOvO has always used.
void reportFailure(const StructureRead& read, const std::string& path) {
  switch (read.error) {
    // Reached when the reader reports no fault yet returns no chain; nothing is printed here.
    case StructureError::None: break;
    case StructureError::CannotOpen: std::cout << "Error, PDB file not found" << std::endl; break;
    case StructureError::Unreadable:
      // A directory or an I/O fault gives the plain message; new faults say more.
      if (read.reason == "is a directory")
        std::cout << "Error, PDB file could not be read" << std::endl;
      else
        std::cout << "Error, structure file " << path << " could not be read (" << read.reason << ")" << std::endl;
      break;
    case StructureError::BadFormat:
      std::cout << "Error, mmCIF file " << path << " could not be read (" << read.reason << ")" << std::endl;
      break;
    case StructureError::NoSuchChain: std::cout << "Error, " << path << ": " << read.reason << std::endl; break;
  }
}

}  // namespace

_seq loadPDB(const char* fileName, int dim, const float* widths) {
  _seq seq;
  const StructureSource source = parseStructureArgument(fileName);
  StructureRead read = readStructureFile(source.path, source.request);
  std::cout << read.messages << std::flush;
  if (read.error != StructureError::None || read.chains.empty()) {
    reportFailure(read, source.path);
    return seq;
  }
  StructureChain& chain = read.chains.front();
  const uint32_t n = static_cast<uint32_t>(chain.points.size());
  if (n > 0) {
    // Both arrays come from malloc because the caller releases them with free; 100 residues at dim
    // 2 take 200 floats of values.
    seq.coords = static_cast<_point*>(std::malloc(sizeof(_point) * n));
    seq.values = static_cast<float*>(std::malloc(sizeof(float) * n * static_cast<size_t>(dim)));
    if (!seq.coords || !seq.values) {
      // free accepts null, so whichever array was obtained is released. seq still holds the freed
      // pointers, hence the new record returned below.
      std::free(seq.coords);
      std::free(seq.values);
      std::cout << "Error, not enough memory for " << n << " residues of " << fileName << std::endl;
      return _seq();
    }
    std::memcpy(seq.coords, chain.points.data(), sizeof(_point) * n);
    computeProfile(seq.coords, n, static_cast<uint32_t>(dim), widths, seq.values);
  }
  seq.residues = std::move(chain.residues);
  seq.length = n;
  return seq;
}

std::string chainRefusal(const _seq& seq, const std::string& fileName) {
  if (seq.length == 0) return "Error, no C-alpha residue read from PDB file " + fileName;
  if (seq.length < 2) return "Error, " + fileName + " has only one C-alpha residue, at least two are needed";
  return "";
}
