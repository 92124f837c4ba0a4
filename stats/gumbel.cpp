/*
 * Evaluates a Gumbel distribution's upper tail, its logarithm and its density from the
 * standardised score.
 */
#include "gumbel.h"

#include <cmath>

double gumbelSurvival(double s, double location, double scale) {
  const double t = std::exp(-(s - location) / scale);
  // expm1 keeps a tiny t that 1 - exp(-t) would round to 0.
  return -std::expm1(-t);
}

double gumbelLogSurvival(double s, double location, double scale) {
  const double u = (s - location) / scale;
  // Far in the tail 1 - exp(-t) = t (1 - t/2 + ...), so log = -u + log1p(-t/2 ...).
  if (u > 30.0) return -u + std::log1p(-0.5 * std::exp(-u));
  return std::log(-std::expm1(-std::exp(-u)));
}

double gumbelDensity(double s, double location, double scale) {
  const double y = (s - location) / scale;
  return std::exp(-y - std::exp(-y)) / scale;
}
