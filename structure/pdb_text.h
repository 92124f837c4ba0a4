// C-alpha chains of PDB text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "chain_request.h"

// Longest line accepted in PDB text; anything longer is not a PDB file.
constexpr size_t kMaxPdbLineLength = 65536;

// Reads "ATOM"/"HETATM" records of atoms named exactly "CA" (columns 13-16
// " CA ") of the first model. A chain is a run of records with one chain
// identifier, ended by "TER", "ENDMDL" or a change of identifier; a residue
// starts at a change of number or insertion code (columns 23-27), so of
// alternate locations the first is kept. Of several runs with one identifier
// (ligands and waters after the polymer) the first with a C-alpha counts.
// Lines shorter than 56 characters are skipped; a "TER" line before any atom
// record ends the text. False, with a reason, for a
// line longer than kMaxPdbLineLength.
bool readPdbText(std::string_view text, const ChainRequest& request, ChainsFound& found, std::string& reason);
