// --max-evalue and --min-prob of the programs and the web API: the limits,
// their parsing and what they keep.
#pragma once

#include <cmath>
#include <string>

struct HitFilter {
  double maxEvalue = NAN;  // NaN: no limit
  double minProb = NAN;    // NaN: no limit
  bool active() const { return !std::isnan(maxEvalue) || !std::isnan(minProb); }
  // A hit whose E-value (probability) is unknown (NaN) fails a limit on it.
  bool keeps(double evalue, double prob) const {
    return (std::isnan(maxEvalue) || evalue <= maxEvalue) && (std::isnan(minProb) || prob >= minProb);
  }
};

// A finite decimal number of at least 0 (an E-value limit).
bool parseEvalueLimit(const std::string& text, double* value);

// A decimal number from 0 to 1 (a probability limit).
bool parseProbLimit(const std::string& text, double* value);
