/*
 * Translates entry names between two viewpoints. entryNameFor rewrites a path relative to the
 * working directory as one relative to the names file's folder, and resolveEntryPath turns it back
 * for a reader; namesEntrySource builds on the latter and adds the chain. Absolute paths, and
 * names files in the working directory, need no translation.
 */
#include "entry_path.h"

#include <unistd.h>

#include <filesystem>

#include "structure_argument.h"

namespace fs = std::filesystem;

namespace {

// The chain part is split off first, because PATH:CHAIN as a whole is not the name of the file.
bool exists(const std::string& entry) { return access(parseStructureArgument(entry).path.c_str(), F_OK) == 0; }

}  // namespace

std::string resolveEntryPath(const std::string& entry, const std::string& namesPath) {
  if (entry.empty() || entry[0] == '/') return entry;
  const std::string folder = directoryOf(namesPath);
  if (folder == ".") return entry;
  const std::string beside = (folder == "/" ? "" : folder) + "/" + entry;
  // When neither place has the file, the one beside the names file is returned.
  return !exists(beside) && exists(entry) ? entry : beside;
}

std::string entryNameFor(const std::string& input, const std::string& namesPath) {
  if (input.empty() || input[0] == '/') return input;
  const std::string folder = directoryOf(namesPath);
  if (folder == ".") return input;
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  if (ec) return input;
  // Works on the text of the paths without resolving symbolic links. From /w, with the names file
  // in db, the input a/1.pdb:B becomes ../a/1.pdb:B.
  fs::path base = (here / folder).lexically_normal();
  // Normalising a folder such as db/.. leaves a trailing slash, which would make the comparison
  // with here fail.
  if (!base.has_filename()) base = base.parent_path();
  if (base == here) return input;
  const StructureSource source = parseStructureArgument(input);
  // The chain part, when the input named one, stays as it was written.
  const std::string chainPart = input.substr(source.path.size());
  const fs::path relative = (here / source.path).lexically_normal().lexically_relative(base);
  if (relative.empty()) return input;
  return relative.string() + chainPart;
}

StructureSource namesEntrySource(const std::string& namesPath, const std::string& path, const std::string& chain) {
  StructureSource source = parseStructureArgument(namesPath.empty() ? path : resolveEntryPath(path, namesPath));
  if (!chain.empty()) {
    source.request.kind = ChainRequest::Named;
    source.request.name = chain;
  }
  return source;
}
