// One-letter codes of residue names.
#pragma once

#include <string>
#include <string_view>

// One-letter code of a three-letter residue name (exact, case-sensitive);
// 'X' for names outside the table.
char letterOfResidue(std::string name);

// Whether the name is in the table ("UNK" is, with the letter 'X').
bool isKnownResidue(const std::string& name);

// Both at once: the letter, and whether the name is in the table.
char lookUpResidue(std::string_view name, bool* known);
