#include "censored_gumbel_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

constexpr int kMaxIterations = 200;
constexpr double kPi = 3.14159265358979323846;

// Log-likelihood of one point and its first two derivatives with respect to
// v = (value - location) / scale.
struct PointTerms {
  double logLikelihood;
  double d1;
  double d2;
};

PointTerms observedTerms(double y) {
  const double e = std::exp(-y);
  return {-y - e, -1.0 + e, -e};
}

// log P(S <= h) = -exp(-u).
PointTerms belowTerms(double u) {
  const double t = std::exp(-u);
  return {-t, t, -t};
}

// The truncation's -log P(S < upper) of each point.
PointTerms cutTerms(double u) {
  const double t = std::exp(-u);
  return {t, -t, t};
}

struct Evaluation {
  double logLikelihood = 0;
  double gradient[3] = {0, 0, 0};     // by location, slope, log scale
  double hessian[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  bool finite = true;
};

// Sums over the terms of an evaluation, each term a function of
// v = (value - a - b z) / exp(c) (parameters: location a at the centre,
// slope b, c = log(scale)), weighted; the derivatives by the parameters
// follow from them once (derivativesOf) instead of term by term.
struct TermSums {
  double logLikelihood = 0;
  double d1 = 0, d1z = 0, d1v = 0;                           // sums of d1, d1 z, d1 v
  double d2 = 0, d2z = 0, d2zz = 0, d2v = 0, d2zv = 0, d2vv = 0;  // ... of d2 times 1, z, z², v, z v, v²
  void add(const PointTerms& t, double weight, double v, double z, bool derivatives) {
    logLikelihood += weight * t.logLikelihood;
    if (!derivatives) return;
    const double w1 = weight * t.d1, w2 = weight * t.d2;
    d1 += w1;
    d1z += w1 * z;
    d1v += w1 * v;
    d2 += w2;
    d2z += w2 * z;
    d2zz += w2 * z * z;
    d2v += w2 * v;
    d2zv += w2 * z * v;
    d2vv += w2 * v * v;
  }
};

// dv/da = -1 / scale, dv/db = -z / scale, dv/dc = -v; the second
// derivatives by (a, c) 1 / scale, by (b, c) z / scale, by (c, c) v. The
// Hessian's upper triangle.
void addDerivatives(Evaluation* e, const TermSums& s, double inverseScale) {
  const double i2 = inverseScale * inverseScale;
  e->gradient[0] += -s.d1 * inverseScale;
  e->gradient[1] += -s.d1z * inverseScale;
  e->gradient[2] += -s.d1v;
  e->hessian[0][0] += s.d2 * i2;
  e->hessian[0][1] += s.d2z * i2;
  e->hessian[0][2] += (s.d2v + s.d1) * inverseScale;
  e->hessian[1][1] += s.d2zz * i2;
  e->hessian[1][2] += (s.d2zv + s.d1z) * inverseScale;
  e->hessian[2][2] += s.d2vv + s.d1v;
}

void fillLowerTriangle(Evaluation* e) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < i; ++j) e->hessian[i][j] = e->hessian[j][i];
}

using Prepared = GumbelSample;

}  // namespace

namespace {

// Slots of the distinct keys of a merge: open addressing on the bits of one
// or two doubles (-0 as 0). Keys are few (the logs of the lengths), points
// many.
class KeySlots {
 public:
  explicit KeySlots(size_t expected) {
    size_t capacity = 64;
    while (capacity < 2 * expected) capacity *= 2;
    slots_.assign(capacity, kEmpty);
  }
  // The index of the key (first, second) among the distinct keys so far;
  // `next` when it is new.
  size_t find(double first, double second, size_t next) {
    if (2 * (count_ + 1) > slots_.size()) grow();
    const Key key{first + 0.0, second + 0.0};
    size_t at = hash(key) & (slots_.size() - 1);
    while (slots_[at] != kEmpty) {
      if (keys_[slots_[at]].first == key.first && keys_[slots_[at]].second == key.second) return values_[slots_[at]];
      at = (at + 1) & (slots_.size() - 1);
    }
    slots_[at] = count_++;
    keys_.push_back(key);
    values_.push_back(next);
    return next;
  }

 private:
  struct Key {
    double first, second;
  };
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
  static size_t hash(const Key& k) {
    uint64_t a, b;
    std::memcpy(&a, &k.first, sizeof a);
    std::memcpy(&b, &k.second, sizeof b);
    const uint64_t h = (a ^ (b * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
    return static_cast<size_t>(h ^ (h >> 31));
  }
  void grow() {
    std::vector<uint32_t> old(slots_.size() * 2, kEmpty);
    old.swap(slots_);
    for (uint32_t k = 0; k < count_; ++k) {
      size_t at = hash(keys_[k]) & (slots_.size() - 1);
      while (slots_[at] != kEmpty) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = k;
    }
  }
  std::vector<uint32_t> slots_;
  std::vector<Key> keys_;
  std::vector<size_t> values_;
  uint32_t count_ = 0;
};

}  // namespace

GumbelSample prepareGumbelSample(const std::vector<FitPoint>& points) {
  GumbelSample p;
  // Censored points of one covariate and value merge into one, their weights
  // summed in the order of the points; the merged ones follow the observed
  // in key order.
  KeySlots belowSlots(64);
  std::vector<FitPoint> below;
  for (const FitPoint& x : points) {
    if (x.kind == PointKind::observed) {
      p.points.push_back(x);
      continue;
    }
    const size_t at = belowSlots.find(x.covariate, x.value, below.size());
    if (at == below.size())
      below.push_back(x);
    else
      below[at].weight += x.weight;
  }
  std::sort(below.begin(), below.end(), [](const FitPoint& x, const FitPoint& y) {
    return x.covariate < y.covariate || (x.covariate == y.covariate && x.value < y.value);
  });
  p.points.insert(p.points.end(), below.begin(), below.end());
  // Each covariate's total weight, for the truncation.
  KeySlots cutSlots(64);
  for (const FitPoint& x : points) {
    const size_t at = cutSlots.find(x.covariate, 0.0, p.cuts.size());
    if (at == p.cuts.size())
      p.cuts.emplace_back(x.covariate, x.weight);
    else
      p.cuts[at].second += x.weight;
  }
  std::sort(p.cuts.begin(), p.cuts.end());
  return p;
}

namespace {

Evaluation evaluate(const Prepared& sample, double upper, double centre, double a, double b, double c,
                    bool derivatives) {
  Evaluation e;
  const double inverseScale = std::exp(-c);
  TermSums sums;
  double observedWeight = 0;
  for (const FitPoint& p : sample.points) {
    const double z = p.covariate - centre;
    const double v = (p.value - (a + b * z)) * inverseScale;
    if (p.kind == PointKind::observed) {
      sums.add(observedTerms(v), p.weight, v, z, derivatives);
      observedWeight += p.weight;
    } else {
      sums.add(belowTerms(v), p.weight, v, z, derivatives);
    }
  }
  if (std::isfinite(upper))
    for (const auto& [covariate, weight] : sample.cuts) {
      const double z = covariate - centre;
      const double u = (upper - (a + b * z)) * inverseScale;
      sums.add(cutTerms(u), weight, u, z, derivatives);
    }
  // The densities' 1 / scale.
  e.logLikelihood = sums.logLikelihood - observedWeight * c;
  if (derivatives) {
    addDerivatives(&e, sums, inverseScale);
    e.gradient[2] -= observedWeight;
    fillLowerTriangle(&e);
  }
  e.finite = std::isfinite(e.logLikelihood);
  return e;
}

// Solves m x = g for the n x n leading block (n = 2 or 3) by Gaussian
// elimination with partial pivoting; false when singular.
bool solve(double m[3][3], double g[3], int n, double x[3]) {
  double a[3][4];
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) a[i][j] = m[i][j];
    a[i][3] = g[i];
  }
  for (int col = 0; col < n; ++col) {
    int pivot = col;
    for (int r = col + 1; r < n; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    if (!(std::fabs(a[pivot][col]) > 1e-300)) return false;
    if (pivot != col)
      for (int j = 0; j < 4; ++j) std::swap(a[pivot][j], a[col][j]);
    for (int r = col + 1; r < n; ++r) {
      const double f = a[r][col] / a[col][col];
      for (int j = col; j < 4; ++j) a[r][j] -= f * a[col][j];
    }
  }
  for (int i = n - 1; i >= 0; --i) {
    double s = a[i][3];
    for (int j = i + 1; j < n; ++j) s -= a[i][j] * x[j];
    x[i] = s / a[i][i];
  }
  return true;
}

}  // namespace

double gumbelLogLikelihood(const std::vector<FitPoint>& points, double upper, const GumbelFit& fit) {
  return evaluate(prepareGumbelSample(points), upper, fit.centre, fit.location, fit.slope, std::log(fit.scale), false)
      .logLikelihood;
}

GumbelFit fitGumbel(const std::vector<FitPoint>& points, double upper, bool withSlope, const GumbelFit* start) {
  return fitGumbel(prepareGumbelSample(points), upper, withSlope, start);
}

GumbelFit fitGumbel(const GumbelSample& sample, double upper, bool withSlope, const GumbelFit* start) {
  const std::vector<FitPoint>& points = sample.points;
  GumbelFit fit;
  // Weighted moments of the observed points: mean, variance, covariance with the covariate.
  double n = 0, sum = 0, sumZ = 0;
  size_t observed = 0;
  for (const FitPoint& p : points)
    if (p.kind == PointKind::observed) {
      ++observed;
      n += p.weight;
      sum += p.weight * p.value;
      sumZ += p.weight * p.covariate;
    }
  if (observed < 3 || !(n > 0)) return fit;
  double allZ = 0, all = 0;
  for (const FitPoint& p : points) {
    allZ += p.weight * p.covariate;
    all += p.weight;
  }
  fit.centre = allZ / all;
  const double mean = sum / n, meanZ = sumZ / n;
  double var = 0, varZ = 0, cov = 0;
  for (const FitPoint& p : points)
    if (p.kind == PointKind::observed) {
      var += p.weight * (p.value - mean) * (p.value - mean);
      varZ += p.weight * (p.covariate - meanZ) * (p.covariate - meanZ);
      cov += p.weight * (p.value - mean) * (p.covariate - meanZ);
    }
  if (!(var > 0)) return fit;
  double b = withSlope && varZ > 0 ? cov / varZ : 0.0;
  const double residualVar = std::max(var - b * cov, var * 1e-3) / n;
  const double euler = 0.5772156649015329;
  double c = std::log(std::sqrt(6.0 * residualVar) / kPi);
  double a = mean + b * (fit.centre - meanZ) - euler * std::exp(c);
  if (start) {
    a = start->location + start->slope * (fit.centre - start->centre);
    b = withSlope ? start->slope : 0.0;
    c = std::log(start->scale);
  }

  const int dims = withSlope ? 3 : 2;
  Evaluation current = evaluate(sample, upper, fit.centre, a, b, c, true);
  if (!current.finite) return fit;
  for (int iteration = 1; iteration <= kMaxIterations; ++iteration) {
    fit.iterations = iteration;
    // Newton step on the active parameters (location, [slope,] log scale).
    const int map[3] = {0, withSlope ? 1 : 2, 2};
    double h[3][3], g[3], step[3] = {0, 0, 0};
    for (int i = 0; i < dims; ++i) {
      g[i] = current.gradient[map[i]];
      for (int j = 0; j < dims; ++j) h[i][j] = -current.hessian[map[i]][map[j]];
    }
    bool newton = solve(h, g, dims, step);
    double predicted = 0;
    for (int i = 0; i < dims; ++i) predicted += step[i] * g[i];
    if (!newton || !(predicted > 0)) {
      // Not a way up: a small gradient step instead.
      double norm = 0;
      for (int i = 0; i < dims; ++i) norm += g[i] * g[i];
      norm = std::sqrt(norm);
      if (!(norm > 0)) break;
      for (int i = 0; i < dims; ++i) step[i] = 0.1 * g[i] / norm;
    }
    double delta[3] = {0, 0, 0};
    for (int i = 0; i < dims; ++i) delta[map[i]] = step[i];
    // Limit the change of log scale to keep the exponentials in range.
    double factor = 1.0;
    if (std::fabs(delta[2]) > 1.0) factor = 1.0 / std::fabs(delta[2]);
    bool improved = false;
    Evaluation next;
    for (int halving = 0; halving < 40; ++halving, factor *= 0.5) {
      next = evaluate(sample, upper, fit.centre, a + factor * delta[0], b + factor * delta[1], c + factor * delta[2], true);
      if (next.finite && next.logLikelihood >= current.logLikelihood) {
        improved = true;
        break;
      }
    }
    if (!improved) {
      // No higher point along the step: at the maximum when the gradient is flat.
      double gmax = 0;
      for (int i = 0; i < dims; ++i) gmax = std::max(gmax, std::fabs(g[i]) * (i == 0 ? std::exp(c) : 1.0));
      fit.converged = gmax < 1e-6 * all;
      break;
    }
    a += factor * delta[0];
    b += factor * delta[1];
    c += factor * delta[2];
    const double gain = next.logLikelihood - current.logLikelihood;
    current = next;
    const double size = std::fabs(factor * delta[0]) / std::exp(c) + std::fabs(factor * delta[1]) +
                        std::fabs(factor * delta[2]);
    if (size < 1e-6 || gain < 1e-10 * std::fabs(current.logLikelihood)) {
      fit.converged = true;
      break;
    }
  }
  fit.location = a;
  fit.slope = b;
  fit.scale = std::exp(c);
  fit.logLikelihood = current.logLikelihood;
  if (withSlope && fit.converged) {
    // (-H)^-1 at (1, 1): its cofactor over its determinant.
    double m[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) m[i][j] = -current.hessian[i][j];
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    const double cofactor = m[0][0] * m[2][2] - m[0][2] * m[2][0];
    if (det > 0 && cofactor > 0) fit.slopeVariance = cofactor / det;
  }
  if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(fit.scale) || !(fit.scale > 0)) fit.converged = false;
  return fit;
}
