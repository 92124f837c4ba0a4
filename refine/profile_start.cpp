/*
 * Computes a chain's profile values and aligns two such profiles into residue pairs, with the
 * local or the global aligner as the method asks. Both chains need profiles from methodProfile
 * with the same method.
 */
#include "profile_start.h"

#include "aligners.h"
#include "divide_by_avg.h"
#include "profile.h"
#include "scoring.h"

std::vector<float> methodProfile(const ProfileMethod& method, const _point* points, uint32_t n) {
  std::vector<float> values(static_cast<size_t>(n) * method.dim);
  if (n == 0) return values;
  computeProfile(points, n, method.dim, method.widths, values.data());
  if (method.local) divideByAvg(method.dim, values.data(), 0, n);
  return values;
}

Alignment profileAlignment(const ProfileMethod& method, const float* valuesA, uint32_t la, const float* valuesB,
                           uint32_t lb) {
  _seq a, b;
  a.length = la;
  // The cast is needed because values in _seq is a pointer to mutable floats.
  a.values = const_cast<float*>(valuesA);
  b.length = lb;
  b.values = const_cast<float*>(valuesB);
  AlignmentPath path;
  const bool ok = method.local
                      ? localPath(method.dim, a, b, localNu(method.dim), localGap(method.dim), &path)
                      : globalPath(method.dim, a, b, globalNu(method.dim), &path);
  // A failed aligner gives an empty alignment, which callers cannot tell from a path without
  // pairs.
  if (!ok) return {};
  return alignmentOfPath(path);
}

