#include "same_fold.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model_file.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

FeatureValues featuresOf(const RefinedScores& s) {
  return pairFeatures(s.queryLength, s.targetLength, s.tmByQuery, s.tmByTarget);
}

}  // namespace

// The log-odds of the logistic model; NaN without it.
double sameFoldLogit(const RefinedScores& scores) {
  const LinearPredictor* logit = builtInModels().find("same_fold", "logit");
  if (!logit) return kNaN;
  return (*logit)(featuresOf(scores));
}

double sameFoldProbability(const RefinedScores& scores) {
  const double z = sameFoldLogit(scores);
  if (std::isnan(z)) return kNaN;
  return z >= 0 ? 1.0 / (1.0 + std::exp(-z)) : std::exp(z) / (1.0 + std::exp(z));
}

double refinedEvalue(const RefinedScores& scores, uint64_t searched) {
  const StatsModels& models = builtInModels();
  const LinearPredictor* cut = models.find("refined_null", "cut");
  const LinearPredictor* share = models.find("refined_null", "tail_share");
  const LinearPredictor* decay = models.find("refined_null", "decay");
  const double z = sameFoldLogit(scores);
  if (!cut || !share || !decay || std::isnan(z)) return kNaN;
  const FeatureValues none{};
  const double logP = std::log((*share)(none)) - (*decay)(none) * (z - (*cut)(none));
  return static_cast<double>(searched) * std::exp(std::min(0.0, logP));
}

std::string modelRefinementVersion() {
  const auto& meta = builtInModels().meta;
  const auto it = meta.find("refinement");
  return it == meta.end() ? std::string() : it->second;
}
