#include "pair_refinement.h"

#include "profile_start.h"
#include "search_set.h"

Rigid inverseRigid(const Rigid& rigid) {
  Rigid out;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out.r[i][j] = rigid.r[j][i];
  for (int i = 0; i < 3; ++i)
    out.t[i] = -(rigid.r[0][i] * rigid.t[0] + rigid.r[1][i] * rigid.t[1] + rigid.r[2][i] * rigid.t[2]);
  return out;
}

PairRefinement refineQueryTarget(const ProfileMethod& method, const ChainCoords& query, const float* queryProfile,
                                 const ChainCoords& target, const float* targetProfile, bool queryFirst,
                                 bool keepPairs, const RefineOptions& options, RefineScratch& scratch) {
  const ChainCoords& a = queryFirst ? query : target;
  const ChainCoords& b = queryFirst ? target : query;
  const float* pa = queryFirst ? queryProfile : targetProfile;
  const float* pb = queryFirst ? targetProfile : queryProfile;
  std::vector<Alignment> starts;
  starts.push_back(profileAlignment(method, pa, a.size(), pb, b.size()));
  const RefineResult r = refinePair(a, b, starts, options, scratch);
  PairRefinement out;
  out.tmByQuery = queryFirst ? r.tmByA : r.tmByB;
  out.tmByTarget = queryFirst ? r.tmByB : r.tmByA;
  out.rmsd = r.rmsd;
  out.alignedLength = r.alignedLength;
  out.targetOntoQuery = queryFirst ? r.superposition : inverseRigid(r.superposition);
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
