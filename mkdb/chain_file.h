// Reading a C-alpha chain from a PDB file that may be gzip-compressed.
#pragma once

#include <iosfwd>
#include <string>

#include "pdb_reader.h"

// Longest line accepted in a PDB file; anything longer is not a PDB file and
// would otherwise be held in memory whole.
constexpr size_t kMaxPdbLineLength = 65536;

// Most text read from one file (after decompression), far above any PDB
// entry; it bounds what a damaged or hostile file can cost.
constexpr size_t kMaxPdbBytes = size_t{256} << 20;

// Reads the chain of a regular file, plain or gzip-compressed (detected from
// its content), with readCAlphaChain; the reader's messages go to msgs.
// On failure returns false with a one-line reason in error.
bool readChainFile(const std::string& path, std::ostream& msgs, CAlphaChain& chain, std::string& error);
