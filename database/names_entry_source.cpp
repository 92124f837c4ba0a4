/*
 * Works out which file and chain a names entry refers to, trying the path as it stands before
 * looking in the names file's directory.
 */
#include "names_entry_source.h"

#include <unistd.h>

namespace {

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace

std::string directoryOf(const std::string& path) {
  // Gives "a" for "a/b", "/" for "/b" and "." for "b".
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

StructureSource namesEntrySource(const std::string& namesDirectory, const std::string& path,
                                 const std::string& chain) {
  // Entries of qelMkDB --all-chains are named PATH:CHAIN.
  StructureSource source = parseStructureArgument(path);
  // The path changes only if the file is missing as written and present beside the names file;
  // otherwise the original stays, so later errors show the entry's own path.
  if (!source.path.empty() && source.path[0] != '/' && !namesDirectory.empty() && !exists(source.path)) {
    const std::string beside = namesDirectory + "/" + source.path;
    if (exists(beside)) source.path = beside;
  }
  if (!chain.empty()) {
    source.request.kind = ChainRequest::Named;
    source.request.name = chain;
  }
  return source;
}
