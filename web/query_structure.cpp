/*
 * Turns an uploaded body or a database entry's file into one chain of C-alpha points plus the list
 * of chains found. Both entry points end in chooseChain, which is given a reader to call and so
 * does not know whether it reads memory or a file. An upload first passes cheap checks on its
 * bytes, then the size limit, then the gate, and only then is parsed; an entry's file goes
 * straight to the reader.
 */
#include "query_structure.h"

#include <algorithm>

#include "structure_argument.h"
#include "cif_text.h"
#include "file_text.h"
#include "structure_file.h"

namespace {

bool isGzip(const std::string& bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
         static_cast<unsigned char>(bytes[1]) == 0x8b;
}

ChainRequest namedChain(const std::string& name) {
  ChainRequest request;
  request.kind = ChainRequest::Named;
  request.name = name;
  return request;
}

// Every chain is read once; a chain asked for that is not among them is
// read again by name for the structure layer's own message. Text that fails
// only past the chain asked for (a PDB line too long after it) is read as
// the programs read it: that chain alone.
template <typename Read>
bool chooseChain(const Read& read, const ChainRequest& request, QueryStructure& out, std::string& error) {
  ChainRequest all;
  all.kind = ChainRequest::All;
  StructureRead every = read(all);
  if (every.error != StructureError::None) {
    every = read(request);
    if (every.error != StructureError::None) {
      error = every.reason;
      return false;
    }
  }
  out.format = every.cif ? "mmcif" : "pdb";
  for (const StructureChain& c : every.chains) out.chains.push_back(c.chain);
  // Without a named chain the first one stands, and an empty list leaves chosen at the end for the
  // check below.
  auto chosen = every.chains.begin();
  if (request.kind == ChainRequest::Named) {
    chosen = std::find_if(every.chains.begin(), every.chains.end(),
                          [&](const StructureChain& c) { return c.chain == request.name; });
    if (chosen == every.chains.end() && !every.chains.empty()) {
      const StructureRead named = read(request);
      error = named.error != StructureError::None ? named.reason : "no chain " + shownChain(request.name);
      return false;
    }
  }
  if (chosen == every.chains.end()) {
    error = "no C-alpha atoms: not a structure file of a protein";
    return false;
  }
  if (chosen->points.size() < 2) {
    error = "only one C-alpha residue in chain " + shownChain(chosen->chain) + ": too short to compare";
    return false;
  }
  // Moved out last: chosen points into every.chains, whose names were copied to out.chains before.
  out.chain = std::move(*chosen);
  return true;
}

}  // namespace

bool readUploadedStructure(const std::string& bytes, const std::string& name, const std::string& chain,
                           const UploadLimits& limits, QueryStructure& query, std::string& error, bool& tooLarge,
                           bool& busy) {
  query = QueryStructure();
  tooLarge = busy = false;
  query.gzip = isGzip(bytes);
  // Only plain uploads are checked: gzip data may hold zero bytes anywhere.
  if (!query.gzip && bytes.find('\0') != std::string::npos) {
    error = "binary data: not a structure file";
    return false;
  }
  // Plain text is read where it lies; gzip is unpacked (counted first).
  std::string unpacked;
  if (query.gzip && unpackText(bytes, unpacked, error, limits.maxText) != TextError::None) {
    // The size refusal is told from other unpacking errors by this phrase in the reason, so the
    // two wordings must stay in step.
    tooLarge = error.find("of text: not a structure file") != std::string::npos;
    return false;
  }
  const std::string_view text = query.gzip ? std::string_view(unpacked) : std::string_view(bytes);
  if (text.size() > limits.maxText) {
    tooLarge = true;
    error = "more than " +
            (limits.maxText % (1 << 20) == 0 ? std::to_string(limits.maxText >> 20) + " MiB"
                                             : std::to_string(limits.maxText) + " bytes") +
            " of text: not a structure file";
    return false;
  }
  const bool cif = looksLikeCif(text);
  // The share lives until the function returns and so covers the parsing below. For a plain PDB
  // text of 300,000 bytes the weight is 2 * 300,000 + 65,536 + 300,000 = 965,536, under
  // kSmallRead, so it does not wait.
  ReadShare share(*limits.gate, readWeight(text.size(), cif) + bytes.size(), limits.deadline);
  if (!share.taken) {
    // A share that can never fit is a refusal for good; one that fits but got no turn may succeed
    // later.
    tooLarge = !share.fits;
    busy = share.fits;
    error = share.fits ? "the server is busy reading other uploads: no turn within the request's time budget"
                       : std::to_string(text.size() >> 20) + " MiB of " + (cif ? "mmCIF" : "PDB") +
                             " text: more than this server reads at once";
    return false;
  }
  const ChainRequest request = chain.empty() ? ChainRequest() : namedChain(chain);
  return chooseChain([&](const ChainRequest& r) { return readUnpackedText(text, name, r); }, request, query, error);
}

std::string entryFile(const std::string& path) { return parseStructureArgument(path).path; }

bool readEntryStructure(const std::string& path, const std::string& chain, QueryStructure& entry,
                        std::string& error) {
  entry = QueryStructure();
  StructureSource source = parseStructureArgument(path);
  // A chain in the path itself wins; the chain column counts only when the path names none.
  if (source.request.kind != ChainRequest::Named && !chain.empty()) source.request = namedChain(chain);
  entry.gzip = false;
  const bool ok = chooseChain([&](const ChainRequest& r) { return readStructureFile(source.path, r); },
                              source.request, entry, error);
  if (!ok) error = source.path + ": " + error;
  return ok;
}
