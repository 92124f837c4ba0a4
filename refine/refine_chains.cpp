#include "refine_chains.h"

#include <vector>

#include "profile_start.h"

RefineResult refineFromProfiles(const ProfileMethod& method, const ChainCoords& a, const float* profileA,
                                const ChainCoords& b, const float* profileB, const RefineOptions& options,
                                RefineScratch& scratch) {
  const std::vector<Alignment> starts = {profileAlignment(method, profileA, a.size(), profileB, b.size())};
  return refinePair(a, b, starts, options, scratch);
}

RefineResult refineChains(const ProfileMethod& method, const _point* a, uint32_t la, const _point* b, uint32_t lb,
                          const RefineOptions& options) {
  thread_local RefineScratch scratch;
  const ChainCoords ca = chainCoords(a, la), cb = chainCoords(b, lb);
  const std::vector<float> pa = methodProfile(method, a, la), pb = methodProfile(method, b, lb);
  return refineFromProfiles(method, ca, pa.data(), cb, pb.data(), options, scratch);
}
