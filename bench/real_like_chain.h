// Real chains of the bundled examples joined end to end until length
// residues: each copy is moved so that it starts 3.8 A beyond the end of the
// previous one. seed picks the example the chain starts with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "structure_file.h"

inline std::vector<_point> realLikeChain(uint32_t length, uint32_t seed = 0) {
  const char* names[] = {"1hpv.pdb", "bpti.pdb", "3znf.pdb", "1sp2.pdb", "1sp1.pdb"};
  std::vector<std::vector<_point>> parts;
  for (const char* name : names)
    parts.push_back(readStructureFile(std::string(QEL_EXAMPLES_DIR) + "/" + name).chains.at(0).points);
  std::vector<_point> chain;
  for (uint32_t k = seed; chain.size() < length; ++k) {
    const std::vector<_point>& part = parts[k % parts.size()];
    float dx = 0, dy = 0, dz = 0;
    if (!chain.empty()) {
      dx = chain.back().x + 3.8f - part[0].x;
      dy = chain.back().y - part[0].y;
      dz = chain.back().z - part[0].z;
    }
    for (const _point& p : part) {
      if (chain.size() == length) break;
      chain.push_back({p.x + dx, p.y + dy, p.z + dz});
    }
  }
  return chain;
}
