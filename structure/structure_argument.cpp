/*
 * Splits a structure argument into path and chain request, asking the file system before looking
 * for a colon.
 */
#include "structure_argument.h"

#include <sys/stat.h>

StructureSource parseStructureArgument(const std::string& argument) {
  StructureSource source;
  source.path = argument;
  struct stat info;
  if (stat(argument.c_str(), &info) == 0) return source;
  // When no such file exists, "a:b/c.pdb" stays a whole path, while "x.pdb:A" gives path "x.pdb"
  // and chain "A".
  const size_t colon = argument.rfind(':');
  if (colon == std::string::npos || argument.find('/', colon) != std::string::npos) return source;
  source.path = argument.substr(0, colon);
  source.request.kind = ChainRequest::Named;
  source.request.name = argument.substr(colon + 1);
  return source;
}

std::string structureArgument(const std::string& path, const std::string& chain) { return path + ":" + chain; }
