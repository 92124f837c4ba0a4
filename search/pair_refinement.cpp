/*
 * Refines one query-target pair by passing the query to refinePair as chain a, then giving the a
 * and b results their query and target names. refineHitPair first prepares both chains from their
 * points and uses default options.
 */
#include "pair_refinement.h"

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
  // One scratch per thread, reused from call to call, so calls on different threads do not share
  // it.
  thread_local RefineScratch scratch;
  return refineQueryTarget(prepareRefineChain(query.data(), static_cast<uint32_t>(query.size())),
                           prepareRefineChain(target.data(), static_cast<uint32_t>(target.size())), keepPairs,
                           RefineOptions(), scratch);
}
