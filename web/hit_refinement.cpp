/*
 * Refines one pair of chains starting from a single profile alignment, then copies the result into
 * RefinedHit with the sides renamed from a and b to hit and query.
 */
#include "hit_refinement.h"

#include "profile_start.h"
#include "refine_pair.h"

bool refineHit(const ProfileMethod& method, const std::vector<_point>& query, const std::vector<_point>& hit,
               RefinedHit& out, std::string& error) {
  if (query.size() < 3 || hit.size() < 3) {
    error = "fewer than three residues: too short to refine";
    return false;
  }
  const uint32_t la = static_cast<uint32_t>(hit.size()), lb = static_cast<uint32_t>(query.size());
  const ChainCoords a = chainCoords(hit.data(), la), b = chainCoords(query.data(), lb);
  const std::vector<float> profileA = methodProfile(method, hit.data(), la);
  const std::vector<float> profileB = methodProfile(method, query.data(), lb);
  const std::vector<Alignment> starts = {profileAlignment(method, profileA.data(), la, profileB.data(), lb)};
  // Kept per thread so its buffers can be reused between calls without sharing them among the
  // server's threads.
  thread_local RefineScratch scratch;
  const RefineResult r = refinePair(a, b, starts, RefineOptions(), scratch);
  // Chain b is the query, so tmByB becomes the query's score; the pairs below are swapped for the
  // same reason.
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
