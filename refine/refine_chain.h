// One chain prepared for refinement against many others: its coordinates,
// secondary structure and the profiles of the local and global methods,
// computed once and shared by every pair it is in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "aligned_pairs.h"
#include "chain.h"
#include "fragment_starts.h"

struct RefineChain {
  ChainCoords coords;
  CoarseChains coarse;               // the chain at the fragment search's resolutions
  std::string secondary;             // assignSecondaryStructure
  std::vector<float> localProfile;   // -sw2's profile (divided by its mean)
  std::vector<float> globalProfile;  // -nw2's profile
  uint32_t size() const { return coords.size(); }
};

RefineChain prepareRefineChain(const _point* points, uint32_t n);
