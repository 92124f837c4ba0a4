/*
 * Runs refineChains with the query as its first chain and the hit as its second, so tmByA is the
 * query's score and tmByB the hit's.
 */
#include "hit_refine.h"

#include "refine_chains.h"

RefinedHit refineHit(const ProfileMethod& method, const std::vector<_point>& query,
                     const std::vector<_point>& target) {
  const RefineResult r = refineChains(method, query.data(), static_cast<uint32_t>(query.size()), target.data(),
                                      static_cast<uint32_t>(target.size()));
  RefinedHit out;
  out.tmByQuery = r.tmByA;
  out.tmByTarget = r.tmByB;
  out.rmsd = r.rmsd;
  out.alignedLength = r.alignedLength;
  return out;
}
