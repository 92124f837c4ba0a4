/*
 * Refines one hit against a query and copies the result into the form the caller reports. The hit
 * goes in as chain a and the query as chain b, so scores and pairs are renamed on the way out.
 */
#include "hit_refinement.h"

#include "refine_chains.h"

bool refineHit(const ProfileMethod& method, const std::vector<_point>& query, const std::vector<_point>& hit,
               RefinedHit& out, std::string& error) {
  // Returns before out is touched, so it keeps its former content.
  if (query.size() < 3 || hit.size() < 3) {
    error = "fewer than three residues: too short to refine";
    return false;
  }
  const RefineResult r = refineChains(method, hit.data(), static_cast<uint32_t>(hit.size()), query.data(),
                                      static_cast<uint32_t>(query.size()));
  out.tmByQuery = r.tmByB;
  out.tmByTarget = r.tmByA;
  out.rmsd = r.rmsd;
  out.alignedLength = r.alignedLength;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) out.rotation[i][j] = r.superposition.r[i][j];
    out.translation[i] = r.superposition.t[i];
  }
  out.pairs.clear();
  out.pairs.reserve(r.pairs.size());
  for (const AlignedPair& p : r.pairs) out.pairs.emplace_back(p.b, p.a);
  return true;
}
