// PDB text whose chain names use columns 21-22, as large entries converted
// to PDB have them: 1sp1's atoms with column21 before their chain name "A",
// a TER, then 1sp2's atoms as chain "A".
#pragma once

#include <fstream>
#include <string>

inline std::string twoLetterChainText(char column21 = 'X') {
  std::string text;
  for (const char* name : {"1sp1", "1sp2"}) {
    std::ifstream in(std::string(QEL_EXAMPLES_DIR) + "/" + name + ".pdb");
    for (std::string line; std::getline(in, line);) {
      if (line.compare(0, 4, "ATOM") != 0) continue;
      if (text.find("TER\n") == std::string::npos) line[20] = column21;
      text += line + "\n";
    }
    if (text.find("TER\n") == std::string::npos) text += "TER\n";
  }
  return text;
}
