// The Gumbel (type I extreme-value) distribution of a maximum:
// P(S < s) = exp(-exp(-(s - location) / scale)).
#pragma once

// P(S >= s), accurate far into the upper tail (where it is about
// exp(-(s - location) / scale)) and 1 far below the location.
double gumbelSurvival(double s, double location, double scale);

// log P(S >= s), also where P underflows.
double gumbelLogSurvival(double s, double location, double scale);

// The density at s.
double gumbelDensity(double s, double location, double scale);
