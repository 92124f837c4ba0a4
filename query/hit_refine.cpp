/*
 * Refines one hit by building both chains' profiles, aligning them, and passing that single
 * alignment to refinePair as its starting point.
 */
#include "hit_refine.h"

#include "profile_start.h"
#include "refine_pair.h"

RefinedHit refineHit(const ProfileMethod& method, const std::vector<_point>& query,
                     const std::vector<_point>& target) {
  // Kept between calls to reuse its storage; one per thread, because workOnRows runs this function
  // on several threads at once.
  thread_local RefineScratch scratch;
  const uint32_t la = static_cast<uint32_t>(query.size()), lb = static_cast<uint32_t>(target.size());
  const ChainCoords a = chainCoords(query.data(), la), b = chainCoords(target.data(), lb);
  const std::vector<float> pa = methodProfile(method, query.data(), la), pb = methodProfile(method, target.data(), lb);
  const std::vector<Alignment> starts = {profileAlignment(method, pa.data(), la, pb.data(), lb)};
  const RefineResult r = refinePair(a, b, starts, RefineOptions(), scratch);
  RefinedHit out;
  out.tmByQuery = r.tmByA;
  out.tmByTarget = r.tmByB;
  out.rmsd = r.rmsd;
  out.alignedLength = r.alignedLength;
  return out;
}
