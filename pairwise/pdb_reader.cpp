/*
 * Turns coordinate files into the chains the aligners take. loadPDB splits its argument into a
 * path and a chain request, lets readStructureFile parse the file, copies the first chain returned
 * into malloc'd arrays and computes the profile from that copy. Failures give an empty _seq, which
 * chainRefusal then turns into a refusal line. readCAlphaChain is a separate fixed-column reader
 * that loadPDB does not call.
 */
#include "pdb_reader.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include "profile.h"
#include "structure_argument.h"
#include "structure_file.h"

namespace {

float field(const std::string& line, size_t start) {
  return static_cast<float>(std::atof(line.substr(start, 8).c_str()));
}

}  // namespace

CAlphaChain readCAlphaChain(std::istream& in, std::ostream& msgs) {
  CAlphaChain chain;
  std::string lastNumber;
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 3, "TER") == 0) break;
    // The z field ends at offset 53, so this test keeps every substr below in range; substr throws
    // when its start lies past the end.
    if (line.size() < 56) continue;
    if (line.compare(13, 2, "CA") != 0) continue;
    if (line.compare(0, 4, "ATOM") != 0 && line.compare(0, 6, "HETATM") != 0) continue;
    const std::string number = line.substr(22, 4);
    // Compares with the last kept residue only: the numbers 10, 10, 11, 10 give three entries.
    // lastNumber starts empty, which a four-character field never equals, so the first CA is kept.
    if (number == lastNumber) continue;
    chain.points.push_back(_point{field(line, 30), field(line, 38), field(line, 46)});
    const std::string name = line.substr(17, 3);
    if (!isKnownResidue(name)) msgs << "error : " << name << std::endl;
    chain.residues.push_back(letterOfResidue(name));
    lastNumber = number;
  }
  return chain;
}

namespace {

// The reader's complaint, if any, in the words qelOvO has always used.
void reportFailure(const StructureRead& read, const std::string& path) {
  switch (read.error) {
    case StructureError::None: break;
    case StructureError::CannotOpen: std::cout << "Error, PDB file not found" << std::endl; break;
    case StructureError::Unreadable:
      // A directory or an I/O fault gives the plain message; new faults say more.
      if (read.reason == "is a directory")
        std::cout << "Error, PDB file could not be read" << std::endl;
      else
        std::cout << "Error, PDB file could not be read (" << read.reason << ")" << std::endl;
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
  // A read without error but without a chain ends here too, and reportFailure prints nothing for
  // it.
  if (read.error != StructureError::None || read.chains.empty()) {
    reportFailure(read, source.path);
    return seq;
  }
  StructureChain& chain = read.chains.front();
  const uint32_t n = static_cast<uint32_t>(chain.points.size());
  if (n > 0) {
    seq.coords = static_cast<_point*>(std::malloc(sizeof(_point) * n));
    seq.values = static_cast<float*>(std::malloc(sizeof(float) * n * static_cast<size_t>(dim)));
    // Either allocation may have failed alone; free ignores null, so both are released without
    // asking which.
    if (!seq.coords || !seq.values) {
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
  if (seq.length < 2) return "Error, PDB file " + fileName + " has only one C-alpha residue, at least two are needed";
  return "";
}
