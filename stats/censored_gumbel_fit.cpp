#include "censored_gumbel_fit.h"

#include <algorithm>
#include <cmath>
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

// Adds a term of v (a function of the parameters with derivatives dv and
// second derivatives dvac, dvbc, dvcc; the others are 0).

struct Evaluation {
  double logLikelihood = 0;
  double gradient[3] = {0, 0, 0};     // by location, slope, log scale
  double hessian[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  bool finite = true;
};

// Parameters: location a at the centre, slope b, c = log(scale). The
// Hessian's upper triangle is summed (the lower is filled at the end).
void addTerm(Evaluation* e, const PointTerms& unweighted, double weight, double v, double z, double scale,
             bool derivatives) {
  e->logLikelihood += weight * unweighted.logLikelihood;
  if (!derivatives) return;
  const double d1 = weight * unweighted.d1, d2 = weight * unweighted.d2;
  // v = (value - a - b z) / exp(c): its derivatives by (a, b, c), and the
  // second ones by (a, c) = 1 / scale, (b, c) = z / scale, (c, c) = v.
  const double va = -1.0 / scale, vb = -z / scale, vc = -v;
  e->gradient[0] += d1 * va;
  e->gradient[1] += d1 * vb;
  e->gradient[2] += d1 * vc;
  const double d2a = d2 * va, d2b = d2 * vb;
  e->hessian[0][0] += d2a * va;
  e->hessian[0][1] += d2a * vb;
  e->hessian[0][2] += d2a * vc - d1 * va;
  e->hessian[1][1] += d2b * vb;
  e->hessian[1][2] += d2b * vc - d1 * vb;
  e->hessian[2][2] += d2 * vc * vc - d1 * vc;
}

void fillLowerTriangle(Evaluation* e) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < i; ++j) e->hessian[i][j] = e->hessian[j][i];
}

using Prepared = GumbelSample;

}  // namespace

GumbelSample prepareGumbelSample(const std::vector<FitPoint>& points) {
  GumbelSample p;
  std::vector<FitPoint> below;
  for (const FitPoint& x : points) (x.kind == PointKind::observed ? p.points : below).push_back(x);
  const auto byCovariate = [](const FitPoint& x, const FitPoint& y) {
    return x.covariate < y.covariate || (x.covariate == y.covariate && x.value < y.value);
  };
  std::sort(below.begin(), below.end(), byCovariate);
  for (const FitPoint& x : below) {
    if (!p.points.empty() && p.points.back().kind == PointKind::below && p.points.back().covariate == x.covariate &&
        p.points.back().value == x.value)
      p.points.back().weight += x.weight;
    else
      p.points.push_back(x);
  }
  std::vector<std::pair<double, double>> all;
  all.reserve(points.size());
  for (const FitPoint& x : points) all.emplace_back(x.covariate, x.weight);
  std::sort(all.begin(), all.end());
  for (const auto& [z, w] : all) {
    if (!p.cuts.empty() && p.cuts.back().first == z)
      p.cuts.back().second += w;
    else
      p.cuts.emplace_back(z, w);
  }
  return p;
}

namespace {

Evaluation evaluate(const Prepared& sample, double upper, double centre, double a, double b, double c,
                    bool derivatives) {
  Evaluation e;
  const double scale = std::exp(c);
  for (const FitPoint& p : sample.points) {
    const double z = p.covariate - centre;
    const double v = (p.value - (a + b * z)) / scale;
    if (p.kind == PointKind::observed) {
      addTerm(&e, observedTerms(v), p.weight, v, z, scale, derivatives);
      // The density's 1 / scale.
      e.logLikelihood -= p.weight * c;
      if (derivatives) e.gradient[2] -= p.weight;
    } else {
      addTerm(&e, belowTerms(v), p.weight, v, z, scale, derivatives);
    }
  }
  if (std::isfinite(upper))
    for (const auto& [covariate, weight] : sample.cuts) {
      const double z = covariate - centre;
      const double u = (upper - (a + b * z)) / scale;
      addTerm(&e, cutTerms(u), weight, u, z, scale, derivatives);
    }
  if (derivatives) fillLowerTriangle(&e);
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
  if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(fit.scale) || !(fit.scale > 0)) fit.converged = false;
  return fit;
}
