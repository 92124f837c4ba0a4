#include "same_fold.h"

#include <cmath>
#include <limits>

#include "gumbel.h"
#include "model_file.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

FeatureValues featuresOf(const RefinedScores& s) {
  return pairFeatures(s.queryLength, s.targetLength, s.tmByQuery, s.tmByTarget);
}

}  // namespace

double sameFoldProbability(const RefinedScores& scores) {
  const LinearPredictor* logit = builtInModels().find("same_fold", "logit");
  if (!logit) return kNaN;
  const double z = (*logit)(featuresOf(scores));
  return z >= 0 ? 1.0 / (1.0 + std::exp(-z)) : std::exp(z) / (1.0 + std::exp(z));
}

double refinedEvalue(const RefinedScores& scores, uint64_t searched) {
  const StatsModels& models = builtInModels();
  const LinearPredictor* location = models.find("tm_null", "location");
  const LinearPredictor* logScale = models.find("tm_null", "log_scale");
  if (!location || !logScale) return kNaN;
  const FeatureValues v = featuresOf(scores);
  const double tmMean = v[static_cast<size_t>(Feature::tmMean)];
  return static_cast<double>(searched) * gumbelSurvival(tmMean, (*location)(v), std::exp((*logScale)(v)));
}

std::string modelRefinementVersion() {
  const auto& meta = builtInModels().meta;
  const auto it = meta.find("refinement");
  return it == meta.end() ? std::string() : it->second;
}
