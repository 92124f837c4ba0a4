/*
 * Turns an argument into a path and a chain request, using stat to choose between readings, so the
 * result depends on which files exist at the time. The whole argument is tried as a path before it
 * is split.
 */
#include "structure_argument.h"

#include <sys/stat.h>

#include <string>

namespace {

bool exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// A model number: 1 to 99999999 in decimal digits.
bool modelNumber(const std::string& text, uint32_t* number) {
  // Eight digits at most keep the value within uint32_t and std::stoul from throwing; "0" is
  // refused below.
  if (text.empty() || text.size() > 8 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *number = static_cast<uint32_t>(std::stoul(text));
  return *number > 0;
}

}  // namespace

StructureSource parseStructureArgument(const std::string& argument) {
  StructureSource source;
  source.path = argument;
  if (exists(argument)) return source;
  const size_t colon = argument.rfind(':');
  if (colon == std::string::npos || argument.find('/', colon) != std::string::npos) return source;
  source.path = argument.substr(0, colon);
  source.request.kind = ChainRequest::Named;
  source.request.name = argument.substr(colon + 1);
  // PATH:CHAIN:MODEL, when PATH:CHAIN names no file but PATH does.
  uint32_t model = 0;
  // "a.pdb:B:2" first splits into path "a.pdb:B" and name "2"; if only "a.pdb" exists, it becomes
  // chain B of model 2.
  const size_t before = source.path.rfind(':');
  if (before != std::string::npos && source.path.find('/', before) == std::string::npos &&
      modelNumber(source.request.name, &model) && !exists(source.path) && exists(source.path.substr(0, before))) {
    source.request.name = source.path.substr(before + 1);
    source.request.model = model;
    source.path.resize(before);
  }
  return source;
}

std::string structureArgument(const std::string& path, const std::string& chain) { return path + ":" + chain; }
