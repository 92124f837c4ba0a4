// Which SCOP40 folds the letters were fitted on (index/fit_letters.cpp) and
// which are left for judging them (bench/index): the folds in sorted
// order, the first, third, ... fit; the others judge.
#pragma once

#include <set>
#include <string>

// The first parts fields of a SCOP class string ("c.2.1.7", 2: "c.2").
inline std::string sccsPrefix(const std::string& sccs, int parts) {
  size_t at = 0;
  for (int k = 0; k < parts; ++k) {
    at = sccs.find('.', at);
    if (at == std::string::npos) return sccs;
    ++at;
  }
  return sccs.substr(0, at - 1);
}

// The folds (class.fold) of the given ones that fit the letters.
inline std::set<std::string> lettersFitFolds(const std::set<std::string>& folds) {
  std::set<std::string> fit;
  int position = 0;
  for (const std::string& fold : folds)
    if (position++ % 2 == 0) fit.insert(fold);
  return fit;
}
