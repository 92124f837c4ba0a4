/*
 * Reads C-alpha chains from a file, from bytes in memory or from text already unpacked. The three
 * entry points differ only in how they get the text; chainsOfText then picks the mmCIF or PDB
 * reader by content and turns what it found into one StructureRead. Failures come back as an error
 * kind and a reason, and chains and messages are filled only when every check has passed.
 */
#include "structure_file.h"

#include <algorithm>

#include "cif_text.h"
#include "coordinate_check.h"
#include "file_text.h"
#include "pdb_text.h"

// The limit is defined in two headers, and kMaxStructureText is the default maxText of
// readStructureText; the build stops if the two drift apart.
static_assert(kMaxStructureText == kMaxStructureBytes, "one limit of structure text");

namespace {

std::string chainList(const std::vector<std::string>& ids) {
  if (ids.empty()) return "none";
  std::string list;
  for (const std::string& id : ids) list += (list.empty() ? "" : ", ") + shownChain(id);
  return list;
}

// What the text of a file (read or unpacked with textError) holds for the request.
StructureRead chainsOfText(TextError textError, std::string_view text, const std::string& path,
                           const ChainRequest& request, StructureRead read) {
  // The text reader has already put its reason in read, so only the kind is set here.
  switch (textError) {
    case TextError::None: break;
    case TextError::CannotOpen: read.error = StructureError::CannotOpen; return read;
    case TextError::Unreadable: read.error = StructureError::Unreadable; return read;
  }
  read.text = true;
  ChainsFound found;
  read.cif = looksLikeCif(text);
  const bool parsed = read.cif ? readCifText(text, path, request, found, read.reason)
                               : readPdbText(text, request, found, read.reason);
  // Set before the parse result is looked at, so a failed read still tells whether atom records
  // were met.
  read.structure = found.coordinates;
  if (!parsed) {
    read.error = read.cif ? StructureError::BadFormat : StructureError::Unreadable;
    return read;
  }
  // Tested before the chain: a missing model also leaves chains empty and would otherwise be
  // reported as a missing chain.
  if (!found.modelFound) {
    read.error = StructureError::NoSuchChain;
    read.reason = "no model " + std::to_string(request.model) + " (the file has " + std::to_string(found.models) +
                  (found.models == 1 ? " model)" : " models)");
    return read;
  }
  if (request.kind == ChainRequest::Named && found.chains.empty()) {
    read.error = StructureError::NoSuchChain;
    const bool present = std::find(found.otherChains.begin(), found.otherChains.end(), request.name) !=
                         found.otherChains.end();
    read.reason = (present ? "chain " + shownChain(request.name) + " has no C-alpha atoms"
                           : "no chain " + shownChain(request.name)) +
                  "; chains with C-alpha atoms: " + chainList(found.proteinChains);
    return read;
  }
  // One bad chain refuses the whole request, even when the others pass; read.chains is still empty
  // then.
  for (const StructureChain& chain : found.chains) {
    std::string problem = coordinateProblem(chain);
    if (problem.empty()) continue;
    read.error = StructureError::Unreadable;
    read.reason = std::move(problem);
    return read;
  }
  read.chains = std::move(found.chains);
  read.messages = std::move(found.messages);
  return read;
}

}  // namespace

std::string shownChain(const std::string& id) { return id.empty() ? "\"\"" : id; }

std::string namedMessages(const std::string& messages, const std::string& prefix) {
  std::vector<std::pair<std::string, size_t>> lines;  // each line once, with its count
  size_t start = 0;
  while (start < messages.size()) {
    size_t end = messages.find('\n', start);
    if (end == std::string::npos) end = messages.size();
    const std::string line = messages.substr(start, end - start);
    start = end + 1;
    // Only "error : " lines are merged: two of "error : ZAE" become one line ending in " (2
    // residues)", while a repeated line of another kind is printed each time.
    const bool residue = line.compare(0, 8, "error : ") == 0;
    auto seen = residue ? std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.first == line; })
                        : lines.end();
    if (seen != lines.end())
      ++seen->second;
    else
      lines.emplace_back(line, 1);
  }
  std::string out;
  for (const auto& [line, count] : lines)
    out += prefix + line + (count > 1 ? " (" + std::to_string(count) + " residues)" : "") + "\n";
  return out;
}

StructureRead readStructureFile(const std::string& path, const ChainRequest& request) {
  StructureRead read;
  FileText text;
  const TextError textError = readFileText(path, text, read.reason);
  // The view points into text, which must live until the chains are built.
  return chainsOfText(textError, text.view(), path, request, std::move(read));
}

StructureRead readStructureText(const std::string& bytes, const std::string& name, const ChainRequest& request,
                                size_t maxText) {
  StructureRead read;
  std::string text;
  const TextError textError = unpackText(bytes, text, read.reason, maxText);
  return chainsOfText(textError, text, name, request, std::move(read));
}

StructureRead readUnpackedText(std::string_view text, const std::string& name, const ChainRequest& request) {
  return chainsOfText(TextError::None, text, name, request, StructureRead());
}
