// Where qelWeb finds its page and the page's npm libraries: beside an
// installed program (PREFIX/bin/qelWeb -> PREFIX/share/qel/web/...), else the
// source tree it was built from.
#pragma once

#include <string>

struct PageFiles {
  std::string staticDir;
  std::string libDir;
};

// installedDir: the program's share directory relative to its own directory
// (e.g. "../share/qel/web"); builtStatic/builtLib: the source-tree paths.
PageFiles findPageFiles(const std::string& installedDir, const std::string& builtStatic,
                        const std::string& builtLib);
