// C-alpha chains of mmCIF/PDBx text, read with gemmi.
#pragma once

#include <string>
#include <string_view>

#include "chain_request.h"

// True when the text's first data line opens a CIF data block ("data_").
bool looksLikeCif(std::string_view text);

// Takes from the first model the polymer residues (neither water nor a
// non-polymer or branched entity) that have an atom named "CA" that is not
// calcium, one per residue number and insertion code (author numbering and
// chain names), of alternate locations the first listed. Chains are as in
// readPdbText. False, with a reason, when the text cannot be parsed.
bool readCifText(std::string_view text, const std::string& name, const ChainRequest& request,
                 ChainsFound& found, std::string& reason);
