/*
 * Aligns a hit with a query through compareChains, with the hit as chain a, and copies the result
 * out in query-first order.
 */
#include "hit_alignment.h"

bool alignHit(const ProfileMethod& method, const StructureChain& query, const StructureChain& hit, AlignedHit& out,
              std::string& error) {
  ChainComparison comparison;
  if (!compareChains(method, hit, query, &comparison, &error)) return false;
  out.columns = hitAlignmentOf(comparison, false, query, hit);
  out.score = comparison.score;
  out.superposition = comparison.superposition;
  out.pairs.clear();
  out.pairs.reserve(comparison.pairs.size());
  // A pair with a = 7 and b = 3 becomes query 3, hit 7.
  for (const AlignedPair& p : comparison.pairs) out.pairs.push_back(QueryHitPair{p.b, p.a});
  return true;
}
