/*
 * Maps three-letter residue names to one-letter codes by a linear scan of one table, which both
 * wrappers reach through lookUpResidue.
 */
#include "residue_letters.h"

char lookUpResidue(std::string_view name, bool* known) {
  static const struct {
    std::string_view name;
    char letter;
  } table[] = {
      {"ALA", 'A'}, {"ARG", 'R'}, {"ASN", 'N'}, {"ASP", 'D'}, {"CYS", 'C'}, {"GLN", 'Q'},
      {"GLU", 'E'}, {"GLY", 'G'}, {"HIS", 'H'}, {"ILE", 'I'}, {"LEU", 'L'}, {"LYS", 'K'},
      {"MET", 'M'}, {"MSE", 'M'}, {"PHE", 'F'}, {"PRO", 'P'}, {"SER", 'S'}, {"THR", 'T'},
      {"TRP", 'W'}, {"TYR", 'Y'}, {"VAL", 'V'}, {"ASX", 'B'}, {"GLX", 'Z'}, {"XLE", 'J'},
      {"SEC", 'U'}, {"PYL", 'O'}, {"UNK", 'X'},
  };
  *known = true;
  // The length test comes first because the comparison reads exactly three characters; "CA" or an
  // empty name falls through to 'X' with known false.
  if (name.size() == 3)
    for (const auto& entry : table)
      if (name[0] == entry.name[0] && name[1] == entry.name[1] && name[2] == entry.name[2]) return entry.letter;
  *known = false;
  return 'X';
}

char letterOfResidue(std::string name) {
  bool known;
  return lookUpResidue(name, &known);
}

bool isKnownResidue(const std::string& name) {
  bool known;
  lookUpResidue(name, &known);
  return known;
}
