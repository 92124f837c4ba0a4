/*
 * Prepares both chains anew on every call, so nothing computed for a chain carries over to its
 * next pair.
 */
#include "refine_chains.h"

RefineResult refineChains(const ProfileMethod& /*method*/, const _point* a, uint32_t la, const _point* b, uint32_t lb,
                          const RefineOptions& options) {
  thread_local RefineScratch scratch;
  return refinePair(prepareRefineChain(a, la), prepareRefineChain(b, lb), options, scratch);
}
