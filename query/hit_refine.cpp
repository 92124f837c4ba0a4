#include "hit_refine.h"

#include "refine_pair.h"

RefinedHit refineHit(const ProfileMethod& /*method*/, const std::vector<_point>& query,
                     const std::vector<_point>& target) {
  thread_local RefineScratch scratch;
  const uint32_t la = static_cast<uint32_t>(query.size()), lb = static_cast<uint32_t>(target.size());
  const RefineChain a = prepareRefineChain(query.data(), la), b = prepareRefineChain(target.data(), lb);
  const RefineResult r = refinePair(a, b, RefineOptions(), scratch);
  RefinedHit out;
  out.tmByQuery = r.tmByA;
  out.tmByTarget = r.tmByB;
  out.rmsd = r.rmsd;
  out.alignedLength = r.alignedLength;
  return out;
}
