#include "pdb_reader.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include "profile.h"

char letterOfResidue(std::string name) {
  static const struct {
    const char* name;
    char letter;
  } table[] = {
      {"ALA", 'A'}, {"ARG", 'R'}, {"ASN", 'N'}, {"ASP", 'D'}, {"CYS", 'C'}, {"GLN", 'Q'},
      {"GLU", 'E'}, {"GLY", 'G'}, {"HIS", 'H'}, {"ILE", 'I'}, {"LEU", 'L'}, {"LYS", 'K'},
      {"MET", 'M'}, {"MSE", 'M'}, {"PHE", 'F'}, {"PRO", 'P'}, {"SER", 'S'}, {"THR", 'T'},
      {"TRP", 'W'}, {"TYR", 'Y'}, {"VAL", 'V'}, {"ASX", 'B'}, {"GLX", 'Z'}, {"XLE", 'J'},
      {"SEC", 'U'}, {"PYL", 'O'}, {"UNK", 'X'},
  };
  for (const auto& entry : table)
    if (name == entry.name) return entry.letter;
  return 'X';
}

namespace {

bool isKnownResidue(const std::string& name) {
  return letterOfResidue(name) != 'X' || name == "UNK";
}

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
    if (line.size() < 56) continue;
    if (line.compare(13, 2, "CA") != 0) continue;
    if (line.compare(0, 4, "ATOM") != 0 && line.compare(0, 6, "HETATM") != 0) continue;
    const std::string number = line.substr(22, 4);
    if (number == lastNumber) continue;
    chain.points.push_back(_point{field(line, 30), field(line, 38), field(line, 46)});
    const std::string name = line.substr(17, 3);
    if (!isKnownResidue(name)) msgs << "error : " << name << std::endl;
    chain.residues.push_back(letterOfResidue(name));
    lastNumber = number;
  }
  return chain;
}

_seq loadPDB(const char* fileName, int dim, const float* widths) {
  _seq seq;
  std::ifstream in(fileName);
  if (!in) {
    std::cout << "Error, PDB file not found" << std::endl;
    return seq;
  }
  CAlphaChain chain = readCAlphaChain(in, std::cout);
  if (in.bad()) {
    // A read error (a directory, an I/O fault) would leave a truncated chain.
    std::cout << "Error, PDB file could not be read" << std::endl;
    return seq;
  }
  const uint32_t n = static_cast<uint32_t>(chain.points.size());
  if (n > 0) {
    seq.coords = static_cast<_point*>(std::malloc(sizeof(_point) * n));
    seq.values = static_cast<float*>(std::malloc(sizeof(float) * n * static_cast<size_t>(dim)));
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
