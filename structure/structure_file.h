// Reading the C-alpha chains of a structure file: PDB or mmCIF/PDBx text,
// plain or gzip-compressed, told apart by content.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "chain_request.h"
#include "structure_chain.h"

// Most text a structure file may hold (file_text.h's kMaxStructureBytes).
constexpr size_t kMaxStructureText = size_t{256} << 20;

enum class StructureError {
  None,
  CannotOpen,    // no such file, no permission
  Unreadable,    // not a regular file, read error, damaged gzip data, too large, overlong line,
                 // a C-alpha coordinate that is not finite or out of range (coordinate_check.h)
  BadFormat,     // mmCIF text that does not parse
  NoSuchChain,   // the chain asked for has no C-alpha atoms or is not there
};

struct StructureRead {
  StructureError error = StructureError::None;
  std::string reason;                  // one line, when error is set
  std::vector<StructureChain> chains;  // may be empty: no chain with C-alpha atoms
  std::string messages;                // reader messages of the chains returned
  bool cif = false;                    // read as mmCIF
  bool text = false;                   // the file's text was read (and unpacked)
  bool structure = false;              // the text holds atom records (PDB) or atom sites (mmCIF)
};

StructureRead readStructureFile(const std::string& path, const ChainRequest& request = ChainRequest());

// The same for the bytes of a file in memory (an upload); name stands for
// the file in messages. CannotOpen never comes back. Text longer than
// maxText (after decompression) is refused as too large.
StructureRead readStructureText(const std::string& bytes, const std::string& name,
                                const ChainRequest& request = ChainRequest(), size_t maxText = kMaxStructureText);

// The same for text already unpacked (unpackText in file_text.h).
StructureRead readUnpackedText(std::string_view text, const std::string& name,
                               const ChainRequest& request = ChainRequest());

// How a chain identifier is shown in messages: as it is, or "" when blank.
std::string shownChain(const std::string& id);

// Reader messages as the tools beside qelOvO print them: each line after
// prefix (the program and the file), and each "error : NAME" once, in the
// order first met, with the count of residues when more than one
// ("1abc.cif: error : ZAE (29 residues)").
std::string namedMessages(const std::string& messages, const std::string& prefix);
