#include "fragment_starts.h"

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <string>

#include "refine_pair.h"

namespace {

struct Look {
  double score;
  uint32_t order;
  uint32_t i, j, length;
  Rigid rigid;
  uint32_t coarseRank = 0;
};

int envInt(const char* name, int fallback) {
  const char* v = getenv(name);
  return v ? atoi(v) : fallback;
}

// Sum over residues of a of their best TM term against b under g.
double bestTermSum(const ChainCoords& a, const ChainCoords& b, const Rigid& g, double inv, RealignScratch& s,
                   uint32_t strideA) {
  const uint32_t la = a.size(), lb = b.size();
  s.bx.resize(lb);
  s.by.resize(lb);
  s.bz.resize(lb);
  for (uint32_t j = 0; j < lb; ++j) {
    const double x = b.x[j], y = b.y[j], z = b.z[j];
    s.bx[j] = static_cast<float>(g.r[0][0] * x + g.r[0][1] * y + g.r[0][2] * z + g.t[0]);
    s.by[j] = static_cast<float>(g.r[1][0] * x + g.r[1][1] * y + g.r[1][2] * z + g.t[1]);
    s.bz[j] = static_cast<float>(g.r[2][0] * x + g.r[2][1] * y + g.r[2][2] * z + g.t[2]);
  }
  const float finv = static_cast<float>(inv);
  double total = 0.0;
  for (uint32_t i = 0; i < la; i += strideA) {
    const float ax = static_cast<float>(a.x[i]), ay = static_cast<float>(a.y[i]), az = static_cast<float>(a.z[i]);
    float best = 0.0f;
    for (uint32_t j = 0; j < lb; ++j) {
      const float dx = ax - s.bx[j], dy = ay - s.by[j], dz = az - s.bz[j];
      const float dd = (dx * dx + dy * dy) + dz * dz;
      const float t = 1.0f / (1.0f + dd * finv);
      best = t > best ? t : best;
    }
    total += best;
  }
  return total;
}

ChainCoords every(const ChainCoords& c, uint32_t stride) {
  ChainCoords out;
  for (uint32_t i = 0; i < c.size(); i += stride) {
    out.x.push_back(c.x[i]);
    out.y.push_back(c.y[i]);
    out.z.push_back(c.z[i]);
  }
  return out;
}

double dpLook(const ChainCoords& a, const ChainCoords& b, const Rigid& g, double d0, RealignScratch& s) {
  Alignment al;
  realign(a, b, g, d0, -0.6f, s, &al);
  PairedCoords pp;
  pairCoords(a, b, al, &pp);
  std::vector<double> dd(pp.size());
  return tmSumUnder(pp, g, 1.0 / (d0 * d0), dd.data());
}

// Means of consecutive blocks of stride residues (averaged = 1) or every stride-th residue.
ChainCoords coarse(const ChainCoords& c, uint32_t stride, bool averaged) {
  if (!averaged) return every(c, stride);
  ChainCoords out;
  for (uint32_t i = 0; i + stride <= c.size(); i += stride) {
    double x = 0, y = 0, z = 0;
    for (uint32_t k = 0; k < stride; ++k) x += c.x[i + k], y += c.y[i + k], z += c.z[i + k];
    out.x.push_back(x / stride);
    out.y.push_back(y / stride);
    out.z.push_back(z / stride);
  }
  return out;
}

}  // namespace

std::vector<Rigid> fragmentSuperpositions(const ChainCoords& a, const ChainCoords& b, double d0, uint32_t count,
                                          RealignScratch& s) {
  std::vector<Rigid> out;
  const uint32_t la = a.size(), lb = b.size();
  const uint32_t shorter = std::min(la, lb);
  if (count == 0 || shorter < 8) return out;
  static const std::string lengthList = getenv("QEL_EXP_FLEN") ? getenv("QEL_EXP_FLEN") : "12,24";
  static const int divA = envInt("QEL_EXP_FDIVA", 2), strideB = envInt("QEL_EXP_FSTRIDEB", 2);
  static const int prescreen = envInt("QEL_EXP_PRESCREEN", 0), lookStride = envInt("QEL_EXP_LOOKSTRIDE", 1);
  static const int dpStrideA = envInt("QEL_EXP_DPSTRIDE", 0);
  std::vector<uint32_t> lengths;
  for (size_t p = 0; p < lengthList.size();) {
    size_t q = lengthList.find(',', p);
    if (q == std::string::npos) q = lengthList.size();
    const int len = atoi(lengthList.substr(p, q - p).c_str());
    const uint32_t l = len > 0 ? len : std::max<uint32_t>(8, shorter / static_cast<uint32_t>(-len));
    if (l <= shorter) lengths.push_back(l);
    p = q + 1;
  }
  const double inv = 1.0 / (d0 * d0);
  std::vector<Look> looks;
  std::vector<uint32_t> idx;
  PairedCoords p;
  static const int perA = envInt("QEL_EXP_PERA", 0);
  static const bool countPrint = getenv("QEL_EXP_COUNT") != nullptr;
  auto descriptor = [](const ChainCoords& c, uint32_t i, uint32_t len, float* d) {
    uint32_t o[5];
    for (uint32_t k = 0; k < 5; ++k) o[k] = i + (k * (len - 1) + 2) / 4;
    int m = 0;
    for (int x = 0; x < 5; ++x)
      for (int y = x + 1; y < 5; ++y) {
        const double dx = c.x[o[x]] - c.x[o[y]], dy = c.y[o[x]] - c.y[o[y]], dz = c.z[o[x]] - c.z[o[y]];
        d[m++] = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
      }
  };
  for (uint32_t len : lengths) {
    const uint32_t stepA = std::max<uint32_t>(1, len / divA);
    std::vector<float> db;
    if (perA > 0) {
      db.resize(static_cast<size_t>(lb) * 10);
      for (uint32_t j = 0; j + len <= lb; ++j) descriptor(b, j, len, db.data() + 10 * j);
    }
    for (uint32_t i = 0; i + len <= la; i += stepA) {
      std::vector<uint32_t> js;
      if (perA > 0) {
        float da[10];
        descriptor(a, i, len, da);
        std::vector<std::pair<float, uint32_t>> near;
        for (uint32_t j = 0; j + len <= lb; ++j) {
          float e = 0;
          for (int k = 0; k < 10; ++k) e += std::fabs(da[k] - db[10 * j + k]);
          near.push_back({e, j});
        }
        std::sort(near.begin(), near.end());
        for (const auto& [e, j] : near) {
          if (js.size() >= static_cast<size_t>(perA)) break;
          bool close = false;
          for (uint32_t t : js) close = close || (t + 3 > j && j + 3 > t);
          if (!close) js.push_back(j);
        }
      } else {
        for (uint32_t j = 0; j + len <= lb; j += strideB) js.push_back(j);
      }
      for (uint32_t j : js) {
        p.fx.assign(a.x.begin() + i, a.x.begin() + i + len);
        p.fy.assign(a.y.begin() + i, a.y.begin() + i + len);
        p.fz.assign(a.z.begin() + i, a.z.begin() + i + len);
        p.mx.assign(b.x.begin() + j, b.x.begin() + j + len);
        p.my.assign(b.y.begin() + j, b.y.begin() + j + len);
        p.mz.assign(b.z.begin() + j, b.z.begin() + j + len);
        idx.resize(len);
        for (uint32_t k = 0; k < len; ++k) idx[k] = k;
        const Rigid g = fitRigid(p.fixed(), p.moving(), idx.data(), len);
        static const double rmsdScale = getenv("QEL_EXP_RMSD") ? atof(getenv("QEL_EXP_RMSD")) : 0.0;
        if (rmsdScale > 0.0) {
          std::vector<double> dd(len);
          tmSumUnder(p, g, 1.0, dd.data());
          double sq = 0;
          for (double v : dd) sq += v;
          const double rmsd = std::sqrt(sq / len);
          if (rmsd > rmsdScale * std::cbrt(len / 8.0)) continue;
        }
        looks.push_back({0.0, static_cast<uint32_t>(looks.size()), i, j, len, g});
      }
    }
  }
  if (countPrint) std::fprintf(stderr, "candidates %zu\n", looks.size());
  auto byScore = [](const Look& x, const Look& y) {
    return x.score > y.score || (x.score == y.score && x.order < y.order);
  };
  if (prescreen > 0) {
    for (Look& l : looks) l.score = bestTermSum(a, b, l.rigid, inv, s, lookStride);
    std::sort(looks.begin(), looks.end(), byScore);
    if (looks.size() > static_cast<size_t>(prescreen)) looks.resize(prescreen);
  }
  static const int coarseStride = envInt("QEL_EXP_COARSE", 0), coarseKeep = envInt("QEL_EXP_COARSEKEEP", 40);
  static const int coarseAvg = envInt("QEL_EXP_COARSEAVG", 1);
  if (coarseStride > 0) {
    static const int coarseA = envInt("QEL_EXP_COARSEA", 0);
    const ChainCoords ca = coarseA > 0 ? every(a, coarseA) : coarse(a, coarseStride, coarseAvg),
                      cb = coarse(b, coarseStride, coarseAvg);
    static const double cd0 = getenv("QEL_EXP_COARSED0") ? atof(getenv("QEL_EXP_COARSED0")) : 1.0;
    for (Look& l : looks) l.score = dpLook(ca, cb, l.rigid, d0 * cd0, s);
    std::sort(looks.begin(), looks.end(), byScore);
    static const int denseTop = envInt("QEL_EXP_DENSE", 0), denseStep = envInt("QEL_EXP_DENSEJ", 2);
    if (denseTop > 0) {
      const size_t top = std::min<size_t>(looks.size(), denseTop);
      std::vector<Look> more;
      for (size_t t = 0; t < top; ++t) {
        const Look base = looks[t];
        for (int dj : {-2 * denseStep, -denseStep, denseStep, 2 * denseStep}) {
          const int64_t j = static_cast<int64_t>(base.j) + dj;
          if (j < 0 || j + base.length > lb) continue;
          bool dup = false;
          for (const Look& l : looks) dup = dup || (l.i == base.i && l.j == j && l.length == base.length);
          for (const Look& l : more) dup = dup || (l.i == base.i && l.j == j && l.length == base.length);
          if (dup) continue;
          PairedCoords q;
          q.fx.assign(a.x.begin() + base.i, a.x.begin() + base.i + base.length);
          q.fy.assign(a.y.begin() + base.i, a.y.begin() + base.i + base.length);
          q.fz.assign(a.z.begin() + base.i, a.z.begin() + base.i + base.length);
          q.mx.assign(b.x.begin() + j, b.x.begin() + j + base.length);
          q.my.assign(b.y.begin() + j, b.y.begin() + j + base.length);
          q.mz.assign(b.z.begin() + j, b.z.begin() + j + base.length);
          std::vector<uint32_t> id(base.length);
          for (uint32_t k = 0; k < base.length; ++k) id[k] = k;
          Look l = base;
          l.j = static_cast<uint32_t>(j);
          l.order = static_cast<uint32_t>(looks.size() + more.size());
          l.rigid = fitRigid(q.fixed(), q.moving(), id.data(), base.length);
          l.score = dpLook(ca, cb, l.rigid, d0 * cd0, s);
          more.push_back(l);
        }
      }
      looks.insert(looks.end(), more.begin(), more.end());
      if (countPrint) std::fprintf(stderr, "dense %zu\n", more.size());
      std::sort(looks.begin(), looks.end(), byScore);
    }
    for (uint32_t r = 0; r < looks.size(); ++r) looks[r].coarseRank = r;
    if (looks.size() > static_cast<size_t>(coarseKeep)) looks.resize(coarseKeep);
  }
  if (dpStrideA > 0) {
    const ChainCoords sa = every(a, dpStrideA);
    static const double fd0 = getenv("QEL_EXP_FULLD0") ? atof(getenv("QEL_EXP_FULLD0")) : 1.0;
    for (Look& l : looks) l.score = dpLook(sa, b, l.rigid, d0 * fd0, s);
  } else if (prescreen == 0) {
    for (Look& l : looks) l.score = bestTermSum(a, b, l.rigid, inv, s, lookStride);
  }
  std::sort(looks.begin(), looks.end(), byScore);
  // Skip fragment pairs on nearly the same diagonal and overlapping in a.
  std::vector<const Look*> taken;
  for (const Look& l : looks) {
    if (taken.size() >= count) break;
    bool near = false;
    for (const Look* t : taken) {
      const int32_t diag = static_cast<int32_t>(l.j) - static_cast<int32_t>(l.i);
      const int32_t tdiag = static_cast<int32_t>(t->j) - static_cast<int32_t>(t->i);
      near = near || (std::abs(diag - tdiag) < 6 && l.i < t->i + t->length && t->i < l.i + l.length);
    }
    if (near) continue;
    taken.push_back(&l);
    out.push_back(l.rigid);
  }
  if (getenv("QEL_EXP_FPRINT"))
    for (const Look* t : taken)
      std::fprintf(stderr, "frag i=%u j=%u L=%u look=%.2f coarse=%u full=%zu of %zu\n", t->i, t->j, t->length, t->score,
                   t->coarseRank, t - looks.data(), looks.size());
  return out;
}
