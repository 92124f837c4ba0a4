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

ScoreBackground fitScoreBackgroundSample(const std::vector<float>& scores, const std::vector<double>& logLengths,
                                         uint64_t searched, uint32_t queryLength, const BackgroundOptions& options) {
  if (searched < options.minEntries || logLengths.size() != scores.size())
    return fallbackBackground(options.method, queryLength, searched);
  const double m = static_cast<double>(scores.size());

  // The fitted band: from the best fitShare of the scores down, without the
  // best tailFraction (left out: the likelihood is that of the distribution
  // below the upper cut). Scores below the band, or not returned, are only
  // known to lie below its lower cut.
  std::vector<float> known;
  known.reserve(scores.size());
  for (float s : scores)
    if (std::isfinite(s)) known.push_back(s);
  const size_t tail = std::max<size_t>(1, static_cast<size_t>(std::ceil(options.tailFraction * m)));
  const size_t share = std::max<size_t>(tail + 3, static_cast<size_t>(std::ceil(options.fitShare * m)));
  if (known.size() <= tail + 2) return fallbackBackground(options.method, queryLength, searched);
  const auto at = [&](size_t rank) {  // the rank-th best (from 1)
    std::nth_element(known.begin(), known.begin() + static_cast<std::ptrdiff_t>(rank - 1), known.end(),
                     std::greater<float>());
    return static_cast<double>(known[rank - 1]);
  };
  const double lower = at(std::min(share, known.size()));
  const double upper = at(tail);

  std::vector<FitPoint> observed, below;
  for (size_t k = 0; k < scores.size(); ++k) {
    const float s = scores[k];
    if (s == std::numeric_limits<float>::infinity()) continue;
    if (std::isfinite(s) && s >= upper) continue;
    FitPoint p;
    p.covariate = logLengths[k];
    if (std::isfinite(s) && s > lower) {
      p.value = s;
      observed.push_back(p);
    } else {
      p.value = lower;
      p.kind = PointKind::below;
      below.push_back(p);
    }
  }
  if (observed.size() < kMinObservedScores) return fallbackBackground(options.method, queryLength, searched);

  // The censored points of one length are one point of their number's weight.
  std::sort(below.begin(), below.end(), [](const FitPoint& x, const FitPoint& y) { return x.covariate < y.covariate; });
  std::vector<FitPoint> points;
  for (const FitPoint& p : below) {
    if (!points.empty() && points.back().covariate == p.covariate)
      points.back().weight += 1;
    else
      points.push_back(p);
  }
  // At most maxFitPoints observed points: an even share of them, each for the others.
  const size_t step = (observed.size() + options.maxFitPoints - 1) / std::max<uint32_t>(1, options.maxFitPoints);
  const size_t kept = (observed.size() + step - 1) / step;
  const double weight = static_cast<double>(observed.size()) / static_cast<double>(kept);
  for (size_t k = 0; k < observed.size(); k += step) {
    observed[k].weight = weight;
    points.push_back(observed[k]);
  }

  const GumbelFit flat = fitGumbel(points, upper, false);
  const GumbelFit sloped = fitGumbel(points, upper, true);
  const GumbelFit* chosen = nullptr;
  if (sloped.converged &&
      (!flat.converged || 2.0 * (sloped.logLikelihood - flat.logLikelihood) > options.slopeTestLevel))
    chosen = &sloped;
  else if (flat.converged)
    chosen = &flat;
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

ScoreBackground fitScoreBackground(const std::vector<float>& scores, const std::vector<uint32_t>& lengths,
                                   uint32_t queryLength, const BackgroundOptions& options) {
  const uint64_t searched = scores.size();
  if (lengths.size() != scores.size() || searched < options.minEntries)
    return fallbackBackground(options.method, queryLength, searched);
  // An even sample of the entries, every step-th from the start.
  const uint64_t step =
      std::max<uint64_t>(1, (searched + options.maxFitPoints - 1) / std::max<uint32_t>(1, options.maxFitPoints));
  std::vector<float> sample;
  std::vector<double> logLengths;
  sample.reserve(searched / step + 1);
  logLengths.reserve(searched / step + 1);
  for (uint64_t k = 0; k < searched; k += step) {
    sample.push_back(scores[k]);
    logLengths.push_back(std::log(std::max<uint32_t>(1, lengths[k])));
  }
  return fitScoreBackgroundSample(sample, logLengths, searched, queryLength, options);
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
