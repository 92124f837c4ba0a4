#include "residue_letters.h"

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

bool isKnownResidue(const std::string& name) { return letterOfResidue(name) != 'X' || name == "UNK"; }
