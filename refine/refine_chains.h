// One pair refined as the two-stage search refines it, from C-alpha
// positions alone (refinePair of the chains prepared here).
#pragma once

#include <cstdint>

#include "chain.h"
#include "methods.h"
#include "refine_pair.h"

// method: the caller's first-stage method; the refinement starts from both
// profile paths itself, whatever it is. A scratch of the calling thread.
RefineResult refineChains(const ProfileMethod& method, const _point* a, uint32_t la, const _point* b, uint32_t lb,
                          const RefineOptions& options = RefineOptions());
