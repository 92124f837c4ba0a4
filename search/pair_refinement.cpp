#include "pair_refinement.h"

Rigid inverseRigid(const Rigid& rigid) {
  Rigid out;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out.r[i][j] = rigid.r[j][i];
  for (int i = 0; i < 3; ++i)
    out.t[i] = -(rigid.r[0][i] * rigid.t[0] + rigid.r[1][i] * rigid.t[1] + rigid.r[2][i] * rigid.t[2]);
  return out;
}

PairRefinement refineQueryTarget(const RefineChain& query, const RefineChain& target, bool keepPairs,
                                 const RefineOptions& options, RefineScratch& scratch) {
  // The query as a: the superposition then moves the target onto the query.
  const RefineResult r = refinePair(query, target, options, scratch);
  PairRefinement out;
  out.tmByQuery = r.tmByA;
  out.tmByTarget = r.tmByB;
  out.rmsd = r.rmsd;
  out.alignedLength = r.alignedLength;
  out.targetOntoQuery = r.superposition;
  if (keepPairs) {
    out.pairs.reserve(r.pairs.size());
    for (const AlignedPair& p : r.pairs) out.pairs.emplace_back(p.a, p.b);
  }
  return out;
}

PairRefinement refineHitPair(const std::vector<_point>& query, const std::vector<_point>& target, bool keepPairs) {
  thread_local RefineScratch scratch;
  return refineQueryTarget(prepareRefineChain(query.data(), static_cast<uint32_t>(query.size())),
                           prepareRefineChain(target.data(), static_cast<uint32_t>(target.size())), keepPairs,
                           RefineOptions(), scratch);
}
