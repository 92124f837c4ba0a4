// One pair refined as the two-stage search refines it: from the method's
// profile alignment of a and b, the starting alignment of refinePair.
#pragma once

#include <cstdint>

#include "chain.h"
#include "methods.h"
#include "refine_pair.h"

// a and b with their methodProfile values.
RefineResult refineFromProfiles(const ProfileMethod& method, const ChainCoords& a, const float* profileA,
                                const ChainCoords& b, const float* profileB, const RefineOptions& options,
                                RefineScratch& scratch);

// The same from C-alpha positions; coordinates, profiles and a scratch of
// the calling thread are made here.
RefineResult refineChains(const ProfileMethod& method, const _point* a, uint32_t la, const _point* b, uint32_t lb,
                          const RefineOptions& options = RefineOptions());
