#include "refine_pair.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "coordinate_check.h"
#include "fragment_starts.h"
#include "gapless_starts.h"
#include "methods.h"
#include "profile_start.h"
#include "secondary_structure.h"

const char* startKindName(StartKind kind) {
  switch (kind) {
    case StartKind::LocalProfile: return "local_profile";
    case StartKind::GlobalProfile: return "global_profile";
    case StartKind::Gapless: return "gapless";
    case StartKind::SecondaryStructure: return "secondary_structure";
    case StartKind::Mixed: return "mixed";
    case StartKind::Fragment: return "fragment";
  }
  return "?";
}

// Indices are used unchecked, so each pair must lie inside its chain. Resizing to n drops
// leftovers of a longer alignment, and an empty alignment leaves six empty arrays.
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

uint64_t refineDigest(const RefineResult& r, const RefineTrace* trace) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](const void* data, size_t size) {
    const unsigned char* c = static_cast<const unsigned char*>(data);
    for (size_t k = 0; k < size; ++k) h = (h ^ c[k]) * 1099511628211ull;
  };
  mix(r.pairs.data(), r.pairs.size() * sizeof(AlignedPair));
  mix(&r.superposition, sizeof r.superposition);
  if (trace) mix(trace->bestSum.data(), sizeof trace->bestSum);
  return h;
}

// The length sets both d0 and the divisor, so residues left unpaired lower the score: 80 perfectly
// superposed pairs at length 100 give 80 / 100 = 0.8. A zero length returns before *rigid is
// written.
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

// One start on its way through the iteration.
struct Candidate {
  Alignment pairs;
  Rigid rigid;
  double sum = -1.0;
  StartKind kind = StartKind::LocalProfile;
  // The superposition pairs was realigned under, when it was: realigning
  // under the same bits again gives pairs again.
  Rigid alignedUnder;
  bool realigned = false;
};

bool sameBits(const Rigid& x, const Rigid& y) { return std::memcmp(&x, &y, sizeof(Rigid)) == 0; }

// Quick TM sum of an alignment, its superposition in *rigid; start, when
// given, is the superposition it was aligned under.
double quickScore(const ChainCoords& a, const ChainCoords& b, const Alignment& alignment, double d0,
                  const RefineOptions& o, RefineScratch& s, Rigid* rigid, const Rigid* start) {
  pairCoords(a, b, alignment, &s.paired);
  SearchPlan plan = o.iterationPlan;
  if (start) plan.halvings = 0;  // the superposition it was aligned under stands for the shorter seeds
  return searchSuperposition(s.paired, d0, plan, rigid, s.search, start);
}

// One realignment under the candidate's superposition: true when it raised
// the TM sum (the candidate then holds the new alignment).
bool step(const ChainCoords& a, const ChainCoords& b, double d0, const RefineOptions& o, RefineScratch& s,
          Candidate& c) {
  if (c.realigned && sameBits(c.rigid, c.alignedUnder)) return false;
  realign(a, b, c.rigid, d0, o.gapOpen, s.realign, &s.trial);
  if (s.trial.empty()) return false;
  if (s.trial.size() == c.pairs.size() &&
      std::memcmp(s.trial.data(), c.pairs.data(), s.trial.size() * sizeof(AlignedPair)) == 0)
    return false;
  Rigid next;
  const double sum = quickScore(a, b, s.trial, d0, o, s, &next, &c.rigid);
  if (!(sum > c.sum)) return false;
  c.sum = sum;
  c.pairs.swap(s.trial);
  c.alignedUnder = c.rigid;
  c.realigned = true;
  c.rigid = next;
  return true;
}

// A 64-bit digest of an alignment (FNV-1a over its pairs).
uint64_t alignmentDigest(const Alignment& pairs) {
  uint64_t h = 1469598103934665603ull ^ pairs.size();
  for (const AlignedPair& p : pairs) {
    h ^= (static_cast<uint64_t>(p.a) << 32) | p.b;
    h *= 1099511628211ull;
  }
  return h;
}

// Whether a comes first in the one way a pair is computed: the shorter
// chain, equal lengths by the bits of their coordinates.
bool firstOfPair(const ChainCoords& a, const ChainCoords& b) {
  if (a.size() != b.size()) return a.size() < b.size();
  const size_t bytes = a.size() * sizeof(double);
  for (const auto& [x, y] : {std::pair{&a.x, &b.x}, std::pair{&a.y, &b.y}, std::pair{&a.z, &b.z}}) {
    const int c = std::memcmp(x->data(), y->data(), bytes);
    if (c != 0) return c < 0;
  }
  return true;
}


RefineResult refineOrdered(const RefineChain& ca, const RefineChain& cb, const RefineOptions& o, RefineScratch& s,
                           RefineTrace* trace) {
  RefineResult result;
  const ChainCoords& a = ca.coords;
  const ChainCoords& b = cb.coords;
  const uint32_t la = a.size(), lb = b.size();
  if (trace) trace->bestSum.fill(-1.0);
  if (la == 0 || lb == 0) return result;
  const double d0 = tmD0(std::min(la, lb));

  std::vector<Candidate> all;
  auto addAlignment = [&](Alignment pairs, StartKind kind) {
    if (pairs.empty()) return;
    Candidate c;
    c.sum = quickScore(a, b, pairs, d0, o, s, &c.rigid, nullptr);
    c.pairs = std::move(pairs);
    c.kind = kind;
    all.push_back(std::move(c));
  };
  if (o.profileStarts) {
    const ProfileMethod& local = *findProfileMethod("-sw2");
    const ProfileMethod& global = *findProfileMethod("-nw2");
    addAlignment(profileAlignment(local, ca.localProfile.data(), la, cb.localProfile.data(), lb),
                 StartKind::LocalProfile);
    addAlignment(profileAlignment(global, ca.globalProfile.data(), la, cb.globalProfile.data(), lb),
                 StartKind::GlobalProfile);
  }
  if (o.gaplessStarts)
    for (Alignment& g : bestGaplessThreadings(a, b, d0, o.gaplessCount)) addAlignment(std::move(g), StartKind::Gapless);
  if (o.secondaryStructureStarts) {
    Alignment ss;
    alignSecondaryStructure(ca.secondary, cb.secondary, s.realign, &ss);
    addAlignment(std::move(ss), StartKind::SecondaryStructure);
    // Under the best superposition so far, the TM-score scale plus half a
    // point where the secondary structures agree.
    const Candidate* top = nullptr;
    for (const Candidate& c : all)
      if (!top || c.sum > top->sum) top = &c;
    if (top) {
      Alignment mixed;
      realignWithBonus(a, b, top->rigid, d0, o.gapOpen, ca.secondary, cb.secondary, 0.5f, s.realign, &mixed);
      addAlignment(std::move(mixed), StartKind::Mixed);
    }
  }

  // The best few starts by their first TM sum go through the iteration.
  uint32_t bestIndex = 0;
  bool any = false;
  // Round by round: a start stops when a realignment no longer raises its
  // TM sum, when its sum falls below iterateWithin of the best so far, or
  // when it reaches an alignment another start holds after the same round
  // (the two would go on alike). At most maxRounds realignments each.
  std::vector<uint64_t> reached;  // digests of alignments held after a round
  auto iterateBest = [&](size_t from, uint32_t count) {
    std::vector<uint32_t> active;
    for (uint32_t k = static_cast<uint32_t>(from); k < all.size(); ++k) active.push_back(k);
    std::stable_sort(active.begin(), active.end(), [&](uint32_t x, uint32_t y) { return all[x].sum > all[y].sum; });
    if (active.size() > count) active.resize(count);
    for (uint32_t k : active)
      if (!any || all[k].sum > all[bestIndex].sum) bestIndex = k, any = true;
    for (uint32_t round = 0; round < o.maxRounds && !active.empty(); ++round) {
      std::vector<uint32_t> next;
      for (uint32_t k : active) {
        if (step(a, b, d0, o, s, all[k])) next.push_back(k);
        if (all[k].sum > all[bestIndex].sum) bestIndex = k;
      }
      active.clear();
      reached.clear();
      for (uint32_t k : next) {
        if (!(all[k].sum >= o.iterateWithin * all[bestIndex].sum)) continue;
        const uint64_t key = alignmentDigest(all[k].pairs);
        if (std::find(reached.begin(), reached.end(), key) != reached.end()) continue;
        reached.push_back(key);
        active.push_back(k);
      }
    }
    if (trace)
      for (uint32_t k = static_cast<uint32_t>(from); k < all.size(); ++k) {
        double& t = trace->bestSum[static_cast<uint32_t>(all[k].kind)];
        t = std::max(t, all[k].sum);
      }
  };
  iterateBest(0, o.iteratedStarts);

  const uint32_t shorter = std::min(la, lb);
  if (o.fragmentStarts && (!any || all[bestIndex].sum < o.fragmentsBelow * shorter)) {
    const size_t from = all.size();
    for (const Rigid& g : fragmentSuperpositions(a, b, ca.coarse, cb.coarse, d0, o.gapOpen, o.fragmentCount,
                                                 o.fragments, s.realign)) {
      Alignment pairs;
      realign(a, b, g, d0, o.gapOpen, s.realign, &pairs);
      if (pairs.empty()) continue;
      Candidate c;
      c.sum = quickScore(a, b, pairs, d0, o, s, &c.rigid, &g);
      c.pairs = std::move(pairs);
      c.kind = StartKind::Fragment;
      c.alignedUnder = g;
      c.realigned = true;
      all.push_back(std::move(c));
    }
    iterateBest(from, o.fragmentCount);
  }
  if (!any) return result;
  Candidate* best = &all[bestIndex];

  // Reported scores: the full search with the shorter chain's d0 (a is the
  // shorter), and both normalisations under the superposition it finds.
  pairCoords(a, b, best->pairs, &s.paired);
  Rigid rigid;
  const double sumA = searchSuperposition(s.paired, tmD0(la), fullSearchPlan(), &rigid, s.search, &best->rigid);
  const double d0B = tmD0(lb);
  s.search.d2.resize(s.paired.size());
  const double sumB = la == lb ? sumA : tmSumUnder(s.paired, rigid, 1.0 / (d0B * d0B), s.search.d2.data());
  result.tmByA = sumA / la;
  result.tmByB = sumB / lb;
  result.superposition = rigid;
  result.start = best->kind;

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
  result.pairs = std::move(best->pairs);
  return result;
}

bool coordinatesInRange(const ChainCoords& c) {
  for (const std::vector<double>* axis : {&c.x, &c.y, &c.z})
    for (const double v : *axis)
      if (!coordinateInRange(v)) return false;
  return true;
}

}  // namespace

RefineResult refinePair(const RefineChain& a, const RefineChain& b, const RefineOptions& options,
                        RefineScratch& scratch, RefineTrace* trace) {
  if (!coordinatesInRange(a.coords) || !coordinatesInRange(b.coords)) {
    if (trace) trace->bestSum.fill(-1.0);
    return RefineResult();
  }
  if (firstOfPair(a.coords, b.coords)) return refineOrdered(a, b, options, scratch, trace);
  RefineResult r = refineOrdered(b, a, options, scratch, trace);
  std::swap(r.tmByA, r.tmByB);
  for (AlignedPair& p : r.pairs) std::swap(p.a, p.b);
  r.superposition = inverted(r.superposition);
  return r;
}
