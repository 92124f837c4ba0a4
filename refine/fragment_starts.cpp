/*
 * Finds starting motions of chain b onto chain a by superposing pairs of equally long fragments.
 * Each pair's motion is scored over the whole chains, first on coarse block means and then on
 * finer ones, and the list is cut to the best after each coarse look. The survivors are scored on
 * the full chains and thinned to clearly different ones. Block means stay in the coordinates of
 * their chain, so one motion serves every resolution; the coarse chains passed in must therefore
 * belong to a and b.
 */
#include "fragment_starts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

struct Look {
  float score;
  uint32_t order;  // creation order: breaks ties
  uint32_t i, j, length;
  Rigid rigid;
};

// A fragment's frame: its centroid and orthonormal axes along first-to-last
// and towards its middle residue.
struct Frame {
  double c[3], e[3][3];
};

Frame frameOf(const ChainCoords& ch, uint32_t i, uint32_t len) {
  Frame f{};
  for (uint32_t k = 0; k < len; ++k) {
    f.c[0] += ch.x[i + k];
    f.c[1] += ch.y[i + k];
    f.c[2] += ch.z[i + k];
  }
  for (double& v : f.c) v /= len;
  const uint32_t last = i + len - 1, mid = i + len / 2;
  double u[3] = {ch.x[last] - ch.x[i], ch.y[last] - ch.y[i], ch.z[last] - ch.z[i]};
  double w[3] = {ch.x[mid] - f.c[0], ch.y[mid] - f.c[1], ch.z[mid] - f.c[2]};
  double nu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  // First and last residue coincide: the x axis stands in, so the division below stays defined.
  if (!(nu > 1e-9)) u[0] = 1.0, u[1] = u[2] = 0.0, nu = 1.0;
  for (double& v : u) v /= nu;
  const double dot = w[0] * u[0] + w[1] * u[1] + w[2] * u[2];
  for (int k = 0; k < 3; ++k) w[k] -= dot * u[k];
  double nw = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  // The middle residue gives no direction across u. The 0.9 test picks a coordinate axis that is
  // not nearly parallel to u: for u = (1, 0, 0) it is y, and w becomes (0, 1, 0).
  if (!(nw > 1e-9)) {
    // Any axis across u.
    const double a[3] = {std::fabs(u[0]) < 0.9 ? 1.0 : 0.0, std::fabs(u[0]) < 0.9 ? 0.0 : 1.0, 0.0};
    const double d2 = a[0] * u[0] + a[1] * u[1] + a[2] * u[2];
    for (int k = 0; k < 3; ++k) w[k] = a[k] - d2 * u[k];
    nw = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  }
  for (double& v : w) v /= nw;
  // The cross product makes the frame right-handed; with both frames so, frameMotion yields a
  // rotation and not a mirror image.
  const double x[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
  for (int k = 0; k < 3; ++k) f.e[0][k] = u[k], f.e[1][k] = w[k], f.e[2][k] = x[k];
  return f;
}

// The motion taking frame b onto frame a.
Rigid frameMotion(const Frame& a, const Frame& b) {
  // The rotation carries each axis of b to the same axis of a; the translation then brings b's
  // rotated centroid onto a's.
  Rigid g;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) g.r[r][c] = a.e[0][r] * b.e[0][c] + a.e[1][r] * b.e[1][c] + a.e[2][r] * b.e[2][c];
  for (int r = 0; r < 3; ++r) g.t[r] = a.c[r] - (g.r[r][0] * b.c[0] + g.r[r][1] * b.c[1] + g.r[r][2] * b.c[2]);
  return g;
}

bool better(const Look& x, const Look& y) { return x.score > y.score || (x.score == y.score && x.order < y.order); }

// better is a total order (creation orders differ; a look is never NaN), so
// the best count come out as a whole sort would give them.
void keepBest(std::vector<Look>& looks, size_t count) {
  if (looks.size() > count) {
    std::partial_sort(looks.begin(), looks.begin() + count, looks.end(), better);
    looks.resize(count);
  } else {
    std::sort(looks.begin(), looks.end(), better);
  }
}

}  // namespace

ChainCoords blockMeans(const ChainCoords& c, uint32_t block) {
  ChainCoords out;
  // An incomplete block at the end is dropped: 10 residues in blocks of 4 give 2 means.
  for (uint32_t i = 0; i + block <= c.size(); i += block) {
    double x = 0.0, y = 0.0, z = 0.0;
    for (uint32_t k = 0; k < block; ++k) {
      x += c.x[i + k];
      y += c.y[i + k];
      z += c.z[i + k];
    }
    out.x.push_back(x / block);
    out.y.push_back(y / block);
    out.z.push_back(z / block);
  }
  return out;
}

CoarseChains coarseChains(const ChainCoords& chain) {
  return {blockMeans(chain, 8), blockMeans(chain, 4), blockMeans(chain, 2)};
}

std::vector<Rigid> fragmentSuperpositions(const ChainCoords& a, const ChainCoords& b, const CoarseChains& coarseA,
                                          const CoarseChains& coarseB, double d0, float gapOpen, uint32_t count,
                                          const FragmentSearch& o, RealignScratch& s) {
  std::vector<Rigid> out;
  const uint32_t la = a.size(), lb = b.size();
  // Chains too short for one block of 8 get no starts.
  if (count == 0 || coarseA.blocks8.size() == 0 || coarseB.blocks8.size() == 0) return out;
  const Coords fa = a.view(), fb = b.view();
  const double coarseD0 = d0 * o.coarseD0Scale;
  std::vector<Look> looks;
  auto addWith = [&](uint32_t i, uint32_t j, uint32_t len, const Rigid& rigid) {
    Look l;
    l.i = i;
    l.j = j;
    l.length = len;
    l.order = static_cast<uint32_t>(looks.size());
    l.rigid = rigid;
    l.score = 0.0f;
    looks.push_back(l);
  };
  auto add = [&](uint32_t i, uint32_t j, uint32_t len) { addWith(i, j, len, fitSegments(fa, i, fb, j, len)); };
  std::vector<Rigid> rigids;
  std::vector<float> scores;
  // The looks of looks[from, end) on chains x and y with d0.
  auto lookAt = [&](size_t from, const ChainCoords& x, const ChainCoords& y, double lookD0) {
    rigids.clear();
    for (size_t k = from; k < looks.size(); ++k) rigids.push_back(looks[k].rigid);
    scores.resize(rigids.size());
    lookUnderAll(x, y, rigids.data(), static_cast<uint32_t>(rigids.size()), lookD0, gapOpen, s, scores.data());
    for (size_t k = from; k < looks.size(); ++k) looks[k].score = scores[k - from];
  };
  const bool dense = la < o.denseBelow, denser = la < o.denserBelow;
  // A stepB of 8 becomes 2 for denser and 4 for dense; the floor of 1 keeps the loops over b
  // moving.
  const uint32_t stepB = std::max<uint32_t>(1, denser ? o.stepB / 4 : dense ? o.stepB / 2 : o.stepB);
  std::vector<Frame> framesB;  // b's fragments of one length, every stepB
  for (uint32_t len : dense ? o.denseLengths : o.lengths) {
    // Also keeps la - len below from wrapping around.
    if (len < 3 || len > la || len > lb) continue;
    framesB.clear();
    if (o.framesFirst)
      for (uint32_t j = 0; j + len <= lb; j += stepB) framesB.push_back(frameOf(b, j, len));
    // Fragments every len (dense: len / 2) residues, or evenly spread when
    // there are more than maxPerLength.
    const uint32_t stepA = std::max<uint32_t>(1, dense ? len / 2 : len);
    const uint32_t slots = (la - len) / stepA + 1, used = std::min(slots, std::max<uint32_t>(1, o.maxPerLength));
    for (uint32_t k = 0; k < used; ++k) {
      // Spreads the picks from the first slot to the last: with la 100, len 20 and stepA 20 there
      // are 5 slots, and 3 picks start at 0, 40 and 80. A single pick starts at 0.
      const uint32_t i = static_cast<uint32_t>(static_cast<uint64_t>(k) * (slots - 1) / std::max<uint32_t>(1, used - 1)) * stepA;
      if (!o.framesFirst) {
        for (uint32_t j = 0; j + len <= lb; j += stepB) add(i, j, len);
        continue;
      }
      const Frame frameA = frameOf(a, i, len);
      // t counts in step with j, so framesB has to be filled with the same stepB.
      for (uint32_t j = 0, t = 0; j + len <= lb; j += stepB, ++t) addWith(i, j, len, frameMotion(frameA, framesB[t]));
    }
  }
  // Short chains are looked at one resolution finer.
  const bool finer = dense && o.finerWhenDense;
  lookAt(0, finer ? coarseA.blocks4 : coarseA.blocks8, finer ? coarseB.blocks4 : coarseB.blocks8, coarseD0);
  keepBest(looks, o.keepFirst);
  // Again on blocks of 4, fitted, with the neighbours in b of the kept ones.
  const size_t kept = looks.size();
  for (size_t t = 0; t < kept; ++t) {
    // A copy, because add may reallocate looks.
    const Look base = looks[t];
    // The frame motion only served the first look; from here on each look carries a fitSegments
    // motion.
    if (o.framesFirst) looks[t].rigid = fitSegments(fa, base.i, fb, base.j, base.length);
    for (const int32_t dj : {-4, -2, 2, 4}) {
      const int64_t j = static_cast<int64_t>(base.j) + dj;
      if (j < 0 || j + base.length > lb) continue;
      bool seen = false;
      // Kept looks at j 8 and 12 both reach 10; the second attempt is skipped here.
      for (const Look& l : looks) seen = seen || (l.i == base.i && l.j == j && l.length == base.length);
      if (!seen) add(base.i, static_cast<uint32_t>(j), base.length);
    }
  }
  // Kept looks are scored again with the new ones, because scores from different resolutions
  // cannot be ranked together.
  lookAt(0, finer ? coarseA.blocks2 : coarseA.blocks4, finer ? coarseB.blocks2 : coarseB.blocks4, coarseD0);
  keepBest(looks, o.keepSecond);
  if (o.keepThird > 0) {
    lookAt(0, coarseA.blocks2, coarseB.blocks2, d0 * o.thirdD0Scale);
    keepBest(looks, o.keepThird);
  }
  lookAt(0, a, b, d0);
  std::sort(looks.begin(), looks.end(), better);
  // Fragment pairs on nearly the same diagonal that overlap in a lead to the
  // same realignment.
  std::vector<const Look*> taken;
  // Best first, so a look is dropped only in favour of one ranked ahead of it; fewer than count
  // may come out. taken points into looks, which must not change any more.
  for (const Look& l : looks) {
    if (taken.size() >= count) break;
    bool near = false;
    for (const Look* t : taken) {
      // With a taken pair at i 0, j 10, length 20, a pair at i 8, j 21 is dropped: the diagonals
      // 10 and 13 differ by 3 and the fragments overlap in a.
      const int64_t diagonal = static_cast<int64_t>(l.j) - l.i, other = static_cast<int64_t>(t->j) - t->i;
      near = near || (std::llabs(diagonal - other) < 6 && l.i < t->i + t->length && t->i < l.i + l.length);
    }
    if (near) continue;
    taken.push_back(&l);
    out.push_back(l.rigid);
  }
  return out;
}
