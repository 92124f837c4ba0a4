#include "score_background.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "censored_gumbel_fit.h"
#include "gumbel.h"
#include "model_file.h"

namespace {

// Fewer scores in the fitted band: no fit.
constexpr size_t kMinObservedScores = 20;

}  // namespace

const char* backgroundSourceName(BackgroundSource source) {
  switch (source) {
    case BackgroundSource::query: return "query";
    case BackgroundSource::fallback: return "fallback";
    default: return "none";
  }
}

ScoreBackground fallbackBackground(const std::string& method, uint32_t queryLength, uint64_t searched) {
  ScoreBackground b;
  b.searched = searched;
  const std::string name = "profile_fallback:" + method;
  const StatsModels& models = builtInModels();
  const LinearPredictor* location = models.find(name, "location");
  const LinearPredictor* slope = models.find(name, "slope");
  const LinearPredictor* logScale = models.find(name, "log_scale");
  const LinearPredictor* centre = models.find(name, "centre");
  if (!location || !slope || !logScale || !centre || queryLength == 0) return b;
  const FeatureValues v = pairFeatures(queryLength, queryLength);
  b.location = (*location)(v);
  b.slope = (*slope)(v);
  b.scale = std::exp((*logScale)(v));
  b.centre = (*centre)(v);
  b.source = BackgroundSource::fallback;
  b.tail = profileTail(method);
  return b;
}

namespace {

// The ranks of a search's fitted band among m scores: the best `tail` are
// left out, the next `band` are fitted.
struct BandRanks {
  size_t tail;
  size_t band;
};

BandRanks bandRanks(double m, const BackgroundOptions& options) {
  const size_t tail = std::max<size_t>(1, static_cast<size_t>(std::ceil(options.tailFraction * m)));
  const size_t band = std::max<size_t>(options.minBand, static_cast<size_t>(std::ceil(options.bandShare * m)));
  return {tail, band};
}

// The fit of scores[k] with covariate(k): the band between the upper cut
// (the tail-th best returned score) and the lower cut (the (tail + band)-th
// best, or the lowest returned) is fitted score by score; the scores below
// it and those not returned (NaN, -infinity) only count as lying below the
// lower cut. At most maxFitPoints of each kind are kept, an even share
// weighted for the others.
template <class Covariate>
ScoreBackground fitBand(const std::vector<float>& scores, Covariate covariate, uint64_t searched, uint32_t queryLength,
                        const BackgroundOptions& options) {
  std::vector<float> known;
  known.reserve(scores.size());
  for (float s : scores)
    if (std::isfinite(s)) known.push_back(s);
  const BandRanks ranks = bandRanks(static_cast<double>(scores.size()), options);
  if (known.size() <= ranks.tail + 2) return fallbackBackground(options.method, queryLength, searched);
  const auto best = [&](size_t rank) {  // the rank-th best, from 1
    std::nth_element(known.begin(), known.begin() + static_cast<std::ptrdiff_t>(rank - 1), known.end(),
                     std::greater<float>());
    return static_cast<double>(known[rank - 1]);
  };
  const size_t lowerRank = std::min(ranks.tail + ranks.band, known.size());
  const double lower = best(lowerRank);
  const double upper = best(ranks.tail);
  // Start from the Gumbel through the two cuts at their ranks' plotting
  // positions: the band's moments say little of a distribution cut off.
  const double m = static_cast<double>(scores.size());
  const double gUpper = std::log(-std::log1p(-(static_cast<double>(ranks.tail) - 0.5) / m));
  const double gLower = std::log(-std::log1p(-(static_cast<double>(lowerRank) - 0.5) / m));
  GumbelFit start;
  start.scale = gLower > gUpper && upper > lower ? (upper - lower) / (gLower - gUpper) : 0.0;
  start.location = upper + start.scale * gUpper;
  start.converged = start.scale > 0;

  enum Kind : uint8_t { skip, observed, below };
  // skip: at or above the upper cut (+infinity too); observed: in the band;
  // below: under it, -infinity and not returned (NaN). Without branches: the
  // kinds of a daemon's answer come in no order.
  std::vector<uint8_t> kinds(scores.size());
  size_t counts[3] = {0, 0, 0};
  for (size_t k = 0; k < scores.size(); ++k) {
    const double s = scores[k];
    const int atOrAbove = s >= upper;
    const int inBand = (s > lower) & (1 - atOrAbove);
    kinds[k] = static_cast<uint8_t>(below - inBand - below * atOrAbove);
    ++counts[kinds[k]];
  }
  if (counts[observed] < kMinObservedScores) return fallbackBackground(options.method, queryLength, searched);
  size_t steps[3], left[3] = {0, 0, 0};
  double weights[3];
  for (int k : {observed, below}) {
    const size_t cap = std::max<uint32_t>(1, k == observed ? options.maxFitPoints : options.maxBelowPoints);
    steps[k] = std::max<size_t>(1, (counts[k] + cap - 1) / cap);
    const size_t kept = (counts[k] + steps[k] - 1) / steps[k];
    weights[k] = kept ? static_cast<double>(counts[k]) / static_cast<double>(kept) : 0.0;
  }
  std::vector<FitPoint> points;
  points.reserve(std::min<size_t>(counts[observed], options.maxFitPoints) + std::min<size_t>(counts[below], options.maxBelowPoints) + 2);
  // The first of each kind and every steps-th after it.
  for (size_t k = 0; k < scores.size(); ++k) {
    const uint8_t kind = kinds[k];
    if (kind == skip) continue;
    if (left[kind] > 0) {
      --left[kind];
      continue;
    }
    left[kind] = steps[kind] - 1;
    FitPoint p;
    p.covariate = covariate(k);
    p.value = kind == observed ? scores[k] : lower;
    p.kind = kind == observed ? PointKind::observed : PointKind::below;
    p.weight = weights[kind];
    points.push_back(p);
  }

  const GumbelFit* from = start.converged ? &start : nullptr;
  const GumbelSample sample = prepareGumbelSample(points);
  // The length term is kept when the Wald test of its slope says so; only
  // then is the fit without it not needed. The test counts the points
  // fitted, not the scores they stand for.
  double weight = 0;
  for (const FitPoint& p : points) weight += p.weight;
  const GumbelFit sloped = fitGumbel(sample, upper, true, from);
  const double wald = sloped.slope * sloped.slope / sloped.slopeVariance * static_cast<double>(points.size()) / weight;
  GumbelFit flat;
  const GumbelFit* chosen = nullptr;
  if (sloped.converged && wald > options.slopeTestLevel) {
    chosen = &sloped;
  } else {
    flat = fitGumbel(sample, upper, false, from);
    if (flat.converged)
      chosen = &flat;
    else if (sloped.converged)
      chosen = &sloped;
  }
  if (!chosen) return fallbackBackground(options.method, queryLength, searched);
  ScoreBackground b;
  b.source = BackgroundSource::query;
  b.location = chosen->location;
  b.slope = chosen->slope;
  b.scale = chosen->scale;
  b.centre = chosen->centre;
  b.searched = searched;
  b.tail = profileTail(options.method);
  return b;
}

}  // namespace

uint64_t fittedRecords(uint64_t entries, const BackgroundOptions& options) {
  const BandRanks ranks = bandRanks(static_cast<double>(entries), options);
  return std::min<uint64_t>(entries, ranks.tail + ranks.band + 1);
}

ScoreBackground fitScoreBackgroundSample(const std::vector<float>& scores, const std::vector<double>& logLengths,
                                         uint64_t searched, uint32_t queryLength, const BackgroundOptions& options) {
  if (searched < options.minEntries || logLengths.size() != scores.size())
    return fallbackBackground(options.method, queryLength, searched);
  return fitBand(scores, [&](size_t k) { return logLengths[k]; }, searched, queryLength, options);
}

ScoreBackground fitScoreBackground(const std::vector<float>& scores, const std::vector<uint32_t>& lengths,
                                   uint32_t queryLength, const BackgroundOptions& options) {
  const uint64_t searched = scores.size();
  if (lengths.size() != scores.size() || searched < options.minEntries)
    return fallbackBackground(options.method, queryLength, searched);
  return fitBand(scores, [&](size_t k) { return std::log(std::max<uint32_t>(1, lengths[k])); }, searched,
                 queryLength, options);
}

namespace {

double locationFor(const ScoreBackground& b, uint32_t targetLength) {
  return b.location + b.slope * (std::log(std::max<uint32_t>(1, targetLength)) - b.centre);
}

}  // namespace

ProfileTail profileTail(const std::string& method) {
  ProfileTail tail;
  const std::string name = "profile_tail:" + method;
  const StatsModels& models = builtInModels();
  const LinearPredictor* knee = models.find(name, "log_knee");
  const LinearPredictor* rate = models.find(name, "rate");
  if (!knee || !rate) return tail;
  const FeatureValues none{};
  tail.logKnee = (*knee)(none);
  tail.rate = (*rate)(none);
  return tail;
}

double tailLogSurvival(const ProfileTail& tail, double logSurvival) {
  if (logSurvival >= tail.logKnee) return logSurvival;
  return tail.logKnee + tail.rate * (logSurvival - tail.logKnee);
}

double backgroundSurvival(const ScoreBackground& b, double score, uint32_t targetLength) {
  if (b.source == BackgroundSource::none) return std::numeric_limits<double>::quiet_NaN();
  const double location = locationFor(b, targetLength);
  const double logP = gumbelLogSurvival(score, location, b.scale);
  if (logP >= b.tail.logKnee) return gumbelSurvival(score, location, b.scale);
  return std::exp(tailLogSurvival(b.tail, logP));
}

double profileEvalue(const ScoreBackground& b, double score, uint32_t targetLength) {
  if (b.source == BackgroundSource::none || !std::isfinite(score)) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(b.searched) * backgroundSurvival(b, score, targetLength);
}

double backgroundDensity(const ScoreBackground& b, double score, uint32_t targetLength) {
  if (b.source == BackgroundSource::none) return std::numeric_limits<double>::quiet_NaN();
  const double location = locationFor(b, targetLength);
  const double density = gumbelDensity(score, location, b.scale);
  const double logP = gumbelLogSurvival(score, location, b.scale);
  if (logP >= b.tail.logKnee) return density;
  // d/ds of knee * (P / knee)^rate.
  return b.tail.rate * std::exp(tailLogSurvival(b.tail, logP) - logP) * density;
}

std::string backgroundNote(uint64_t queries, uint64_t searched, uint64_t fallback, uint64_t none,
                           const BackgroundOptions& options) {
  if (fallback == 0 && none == 0) return "";
  const std::string of = " of " + std::to_string(queries) + " queries";
  std::string line;
  if (fallback > 0) line = "E-values of " + std::to_string(fallback) + of + " from the fallback model of " + options.method;
  if (none > 0)
    line += (line.empty() ? "" : "; ") + std::to_string(none) + of + " without E-values (no fallback model for " +
            options.method + ")";
  if (searched < options.minEntries)
    line += " (" + std::to_string(searched) + " entries searched, a fit needs " + std::to_string(options.minEntries) +
            ")";
  else
    line += " (too few distinct scores for a fit)";
  return line;
}

std::vector<double> expectedBinCounts(const ScoreBackground& b, const std::vector<uint32_t>& lengths,
                                      const std::vector<double>& edges) {
  std::vector<double> counts(edges.size() > 1 ? edges.size() - 1 : 0, 0.0);
  if (b.source == BackgroundSource::none || counts.empty()) return counts;
  // Entries of one length share their survival curve.
  std::vector<uint32_t> sorted = lengths;
  std::sort(sorted.begin(), sorted.end());
  std::vector<double> survival(edges.size());
  for (size_t at = 0; at < sorted.size();) {
    size_t next = at;
    while (next < sorted.size() && sorted[next] == sorted[at]) ++next;
    const double many = static_cast<double>(next - at);
    for (size_t e = 0; e < edges.size(); ++e) survival[e] = backgroundSurvival(b, edges[e], sorted[at]);
    for (size_t k = 0; k < counts.size(); ++k) counts[k] += many * (survival[k] - survival[k + 1]);
    at = next;
  }
  return counts;
}
