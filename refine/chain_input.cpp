/*
 * Resolves command-line names to structure paths and loads the C-alpha points of one chain per
 * path. Both functions return false with a one-line reason on failure, and expandInputs may
 * already have appended some paths by then.
 */
#include "chain_input.h"

#include <algorithm>
#include <filesystem>

#include "structure_argument.h"
#include "structure_file.h"

bool readStructureChain(const std::string& path, std::vector<_point>* points, std::string* error) {
  const StructureSource source = parseStructureArgument(path);
  StructureRead read = readStructureFile(source.path, source.request);
  if (read.error != StructureError::None) {
    *error = source.path + ": " + read.reason;
    return false;
  }
  if (read.chains.empty() || read.chains.front().points.size() < 3) {
    *error = path + ": fewer than three C-alpha atoms";
    return false;
  }
  *points = std::move(read.chains.front().points);
  return true;
}

bool expandInputs(const std::vector<std::string>& names, std::vector<std::string>* paths, std::string* error) {
  namespace fs = std::filesystem;
  for (const std::string& name : names) {
    std::error_code ec;
    if (fs::is_directory(name, ec)) {
      std::vector<std::string> inside;
      for (const fs::directory_entry& e : fs::directory_iterator(name, ec))
        if (e.is_regular_file(ec)) inside.push_back(e.path().string());
      if (ec) {
        *error = "cannot list " + name;
        return false;
      }
      // Directory iteration has no specified order; sorting makes the order of the inputs
      // repeatable.
      std::sort(inside.begin(), inside.end());
      paths->insert(paths->end(), inside.begin(), inside.end());
    } else if (fs::is_regular_file(name, ec) || fs::is_regular_file(parseStructureArgument(name).path, ec)) {
      // The name is kept whole, with its :CHAIN part if it has one, because readStructureChain
      // parses it again.
      paths->push_back(name);
    } else {
      *error = "no such file or directory: " + name;
      return false;
    }
  }
  return true;
}
