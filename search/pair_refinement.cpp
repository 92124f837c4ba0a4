#include "pair_refinement.h"

#include "refine_chains.h"
#include "search_set.h"

PairRefinement refineQueryTarget(const ProfileMethod& method, const ChainCoords& query, const float* queryProfile,
                                 const ChainCoords& target, const float* targetProfile, bool queryFirst,
                                 bool keepPairs, const RefineOptions& options, RefineScratch& scratch) {
  const ChainCoords& a = queryFirst ? query : target;
  const ChainCoords& b = queryFirst ? target : query;
  const float* pa = queryFirst ? queryProfile : targetProfile;
  const float* pb = queryFirst ? targetProfile : queryProfile;
  const RefineResult r = refineFromProfiles(method, a, pa, b, pb, options, scratch);
  PairRefinement out;
  out.tmByQuery = queryFirst ? r.tmByA : r.tmByB;
  out.tmByTarget = queryFirst ? r.tmByB : r.tmByA;
  out.rmsd = r.rmsd;
  out.alignedLength = r.alignedLength;
  out.targetOntoQuery = queryFirst ? r.superposition : inverted(r.superposition);
  if (keepPairs) {
    out.pairs.reserve(r.pairs.size());
    for (const AlignedPair& p : r.pairs) out.pairs.emplace_back(queryFirst ? p.a : p.b, queryFirst ? p.b : p.a);
  }
  return out;
}

PairRefinement refineHitPair(const ProfileMethod& method, const std::vector<_point>& query,
                             const std::vector<_point>& target, bool keepPairs) {
  thread_local RefineScratch scratch;
  const uint32_t lq = static_cast<uint32_t>(query.size()), lt = static_cast<uint32_t>(target.size());
  std::vector<float> pq(static_cast<size_t>(lq) * method.dim), pt(static_cast<size_t>(lt) * method.dim);
  searchProfile(method, query, pq.data());
  searchProfile(method, target, pt.data());
  return refineQueryTarget(method, chainCoords(query.data(), lq), pq.data(), chainCoords(target.data(), lt),
                           pt.data(), true, keepPairs, RefineOptions(), scratch);
}
