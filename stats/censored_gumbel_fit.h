// Maximum-likelihood fit of a Gumbel distribution whose location moves
// linearly with a covariate (the log of the target's length), to the scores
// below an upper cut (the top tail, where relatives are, is left out: the
// likelihood is that of the distribution truncated at the cut), some known
// only to lie below a threshold (censored: the scores a search did not
// return).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

enum class PointKind : uint8_t {
  observed,  // value is the score
  below,     // the score is at most value
};

struct FitPoint {
  double value = 0;
  double covariate = 0;
  PointKind kind = PointKind::observed;
  double weight = 1;  // how many scores the point stands for
};

// A sample ready for the likelihood: censored points of one covariate and
// value merged, and each covariate's total weight for the truncation.
struct GumbelSample {
  std::vector<FitPoint> points;
  std::vector<std::pair<double, double>> cuts;  // covariate, total weight
};

GumbelSample prepareGumbelSample(const std::vector<FitPoint>& points);

struct GumbelFit {
  bool converged = false;
  double location = 0;  // at covariate == centre
  double slope = 0;     // change of the location per unit of covariate
  double scale = 1;
  double centre = 0;    // mean covariate of the sample
  double logLikelihood = 0;
  int iterations = 0;
  // The slope's variance from the likelihood's curvature at the maximum (NaN
  // without a slope or a maximum): the Wald test of the length term.
  double slopeVariance = __builtin_nan("");
  double locationAt(double covariate) const { return location + slope * (covariate - centre); }
};

// Every point lies below upper (infinity: no cut). Newton's method with step
// halving from start (its location at its centre, its slope and scale), or
// without one from moment estimates of the observed points; withSlope false
// fixes the slope at 0. Not converged when there are fewer than three
// observed points, they do not vary, or no maximum is found within the
// iteration limit.
GumbelFit fitGumbel(const std::vector<FitPoint>& points, double upper, bool withSlope,
                    const GumbelFit* start = nullptr);

// The same on a prepared sample (to fit it more than once).
GumbelFit fitGumbel(const GumbelSample& sample, double upper, bool withSlope, const GumbelFit* start = nullptr);

// The log-likelihood of the sample under a fit's parameters.
double gumbelLogLikelihood(const std::vector<FitPoint>& points, double upper, const GumbelFit& fit);
