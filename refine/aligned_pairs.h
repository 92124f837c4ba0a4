// A residue correspondence of two chains and the chains' coordinates in the
// form the refinement works on.
#pragma once

#include <cstdint>
#include <vector>

#include "aligned_pair.h"
#include "alignment_path.h"
#include "chain.h"
#include "rigid_fit.h"

// Pairs in increasing order of both indices.
using Alignment = std::vector<AlignedPair>;

// C-alpha coordinates of one chain in double, one array per axis.
struct ChainCoords {
  std::vector<double> x, y, z;
  uint32_t size() const { return static_cast<uint32_t>(x.size()); }
  Coords view() const { return Coords{x.data(), y.data(), z.data()}; }
};

ChainCoords chainCoords(const _point* points, uint32_t n);

// The pair columns of an aligner's path, left to right.
Alignment alignmentOfPath(const AlignmentPath& path);
