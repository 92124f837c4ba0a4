// Where qelWeb finds its page and the page's npm libraries: at a fixed place
// relative to the program itself (PREFIX/bin/qelWeb -> PREFIX/share/qel/web),
// so an installed tree reads only installed files; the build tree has the
// same layout, linked to the source tree.
#pragma once

#include <string>

struct PageFiles {
  std::string staticDir;
  std::string libDir;
};

// installedDir: the share directory relative to the program's directory
// (e.g. "../share/qel/web").
PageFiles findPageFiles(const std::string& installedDir);
