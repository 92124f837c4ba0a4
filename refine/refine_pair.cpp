#include "refine_pair.h"

#include <algorithm>
#include <cmath>

#include "coordinate_check.h"
#include "gapless_starts.h"
#include "secondary_structure.h"

void pairCoords(const ChainCoords& a, const ChainCoords& b, const Alignment& alignment, PairedCoords* out) {
  const size_t n = alignment.size();
  out->fx.resize(n);
  out->fy.resize(n);
  out->fz.resize(n);
  out->mx.resize(n);
  out->my.resize(n);
  out->mz.resize(n);
  for (size_t k = 0; k < n; ++k) {
    const uint32_t i = alignment[k].a, j = alignment[k].b;
    out->fx[k] = a.x[i];
    out->fy[k] = a.y[i];
    out->fz[k] = a.z[i];
    out->mx[k] = b.x[j];
    out->my[k] = b.y[j];
    out->mz[k] = b.z[j];
  }
}

double tmScoreOfAlignment(const ChainCoords& a, const ChainCoords& b, const Alignment& alignment,
                          uint32_t length, Rigid* rigid) {
  if (length == 0) return 0.0;
  PairedCoords paired;
  SearchScratch scratch;
  Rigid best;
  pairCoords(a, b, alignment, &paired);
  const double sum = searchSuperposition(paired, tmD0(length), thoroughSearchPlan(), &best, scratch);
  if (rigid) *rigid = best;
  return sum / length;
}

namespace {

bool coordinatesInRange(const ChainCoords& c) {
  for (const std::vector<double>* axis : {&c.x, &c.y, &c.z})
    for (const double v : *axis)
      if (!coordinateInRange(v)) return false;
  return true;
}

// Quick TM sum of an alignment, its superposition in *rigid.
double quickScore(const ChainCoords& a, const ChainCoords& b, const Alignment& alignment, double d0,
                  RefineScratch& s, Rigid* rigid, const Rigid* start) {
  pairCoords(a, b, alignment, &s.paired);
  SearchPlan plan = quickSearchPlan();
  if (start) plan.halvings = 0;  // the superposition it was aligned under stands for the shorter seeds
  return searchSuperposition(s.paired, d0, plan, rigid, s.search, start);
}

}  // namespace

RefineResult refinePair(const ChainCoords& a, const ChainCoords& b, const std::vector<Alignment>& starts,
                        const RefineOptions& o, RefineScratch& s) {
  RefineResult result;
  const uint32_t la = a.size(), lb = b.size();
  if (la == 0 || lb == 0 || !coordinatesInRange(a) || !coordinatesInRange(b)) return result;
  const double d0 = tmD0(std::min(la, lb));

  std::vector<Alignment> all;
  for (const Alignment& start : starts)
    if (!start.empty()) all.push_back(start);
  if (o.gaplessStarts)
    for (Alignment& start : bestGaplessThreadings(a, b, d0, o.gaplessCount)) all.push_back(std::move(start));
  std::string ssA, ssB;
  if (o.secondaryStructureStart) {
    ssA = assignSecondaryStructure(a);
    ssB = assignSecondaryStructure(b);
    Alignment ss;
    alignSecondaryStructure(ssA, ssB, s.realign, &ss);
    if (!ss.empty()) all.push_back(std::move(ss));
  }

  // Every start is scored; the realignment rounds run from the best few.
  struct Scored {
    double sum;
    uint32_t start;
    Rigid rigid;
  };
  std::vector<Scored> scored;
  for (uint32_t k = 0; k < all.size(); ++k) {
    Rigid rigid;
    const double sum = quickScore(a, b, all[k], d0, s, &rigid, nullptr);
    scored.push_back({sum, k, rigid});
  }
  // One more start: under the best start's superposition, realign on the
  // TM-score scale plus half a point where the secondary structures agree.
  if (o.secondaryStructureStart && !scored.empty()) {
    const Scored* top = &scored[0];
    for (const Scored& c : scored)
      if (c.sum > top->sum) top = &c;
    Alignment mixed;
    realignWithBonus(a, b, top->rigid, d0, o.gapOpen, ssA, ssB, 0.5f, s.realign, &mixed);
    if (!mixed.empty()) {
      Rigid rigid;
      const double sum = quickScore(a, b, mixed, d0, s, &rigid, nullptr);
      all.push_back(std::move(mixed));
      scored.push_back({sum, static_cast<uint32_t>(all.size() - 1), rigid});
    }
  }
  std::stable_sort(scored.begin(), scored.end(), [](const Scored& x, const Scored& y) { return x.sum > y.sum; });
  if (scored.size() > o.iteratedStarts) scored.resize(o.iteratedStarts);

  double bestSum = -1.0;
  Alignment best;
  Rigid bestRigid;
  for (const Scored& start : scored) {
    Alignment current = all[start.start];
    Rigid rigid = start.rigid;
    double sum = start.sum;
    for (uint32_t round = 0; round < o.maxRounds; ++round) {
      realign(a, b, rigid, d0, o.gapOpen, s.realign, &s.trial);
      Rigid next;
      const double trialSum = quickScore(a, b, s.trial, d0, s, &next, &rigid);
      if (!(trialSum > sum)) break;
      sum = trialSum;
      current.swap(s.trial);
      rigid = next;
    }
    if (sum > bestSum) {
      bestSum = sum;
      best = current;
      bestRigid = rigid;
    }
  }
  if (best.empty()) return result;

  // Reported scores: the full search, each normalisation with its own d0.
  pairCoords(a, b, best, &s.paired);
  Rigid rigidA, rigidB;
  const double sumA = searchSuperposition(s.paired, tmD0(la), fullSearchPlan(), &rigidA, s.search, &bestRigid);
  double sumB = sumA;
  rigidB = rigidA;
  if (la != lb) sumB = searchSuperposition(s.paired, tmD0(lb), fullSearchPlan(), &rigidB, s.search, &bestRigid);
  result.tmByA = sumA / la;
  result.tmByB = sumB / lb;
  result.superposition = la <= lb ? rigidA : rigidB;

  // Close pairs under that superposition; their RMSD after fitting on them.
  const double close2 = o.closeDistance * o.closeDistance;
  std::vector<uint32_t>& close = s.search.kept;
  close.clear();
  const Rigid& g = result.superposition;
  for (uint32_t k = 0; k < s.paired.size(); ++k) {
    const double x = s.paired.mx[k], y = s.paired.my[k], z = s.paired.mz[k];
    const double dx = g.r[0][0] * x + g.r[0][1] * y + g.r[0][2] * z + g.t[0] - s.paired.fx[k];
    const double dy = g.r[1][0] * x + g.r[1][1] * y + g.r[1][2] * z + g.t[1] - s.paired.fy[k];
    const double dz = g.r[2][0] * x + g.r[2][1] * y + g.r[2][2] * z + g.t[2] - s.paired.fz[k];
    if (dx * dx + dy * dy + dz * dz < close2) close.push_back(k);
  }
  result.alignedLength = static_cast<uint32_t>(close.size());
  if (!close.empty()) {
    const Coords f = s.paired.fixed(), m = s.paired.moving();
    const Rigid fit = fitRigid(f, m, close.data(), result.alignedLength);
    double sq = 0.0;
    for (uint32_t k : close) {
      const double x = s.paired.mx[k], y = s.paired.my[k], z = s.paired.mz[k];
      const double dx = fit.r[0][0] * x + fit.r[0][1] * y + fit.r[0][2] * z + fit.t[0] - s.paired.fx[k];
      const double dy = fit.r[1][0] * x + fit.r[1][1] * y + fit.r[1][2] * z + fit.t[1] - s.paired.fy[k];
      const double dz = fit.r[2][0] * x + fit.r[2][1] * y + fit.r[2][2] * z + fit.t[2] - s.paired.fz[k];
      sq += dx * dx + dy * dy + dz * dz;
    }
    result.rmsd = std::sqrt(sq / result.alignedLength);
  }
  result.pairs = std::move(best);
  return result;
}
