#include "same_fold.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model_file.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The models of a hit: with both backgrounds known the ones fitted with them.
struct ModelNames {
  const char* logit;
  const char* null;
};

// (A file without the background models: the others for every hit.)
ModelNames modelsFor(const RefinedScores& s) {
  if (std::isnan(s.backgroundSum) || !builtInModels().find("same_fold_backgrounds", "logit"))
    return {"same_fold", "refined_null"};
  return {"same_fold_backgrounds", "refined_null_backgrounds"};
}

// The share of partners refined, no smaller than the smallest the model was
// fitted on (it is not extended beyond it).
double logShareOf(const RefinedScores& s) {
  const LinearPredictor* least = builtInModels().find("same_fold_backgrounds", "min_ln_share");
  return least ? std::max(s.logCandidateShare, (*least)(FeatureValues{})) : s.logCandidateShare;
}

FeatureValues featuresOf(const RefinedScores& s) {
  if (std::isnan(s.backgroundSum)) return pairFeatures(s.queryLength, s.targetLength, s.tmByQuery, s.tmByTarget);
  return pairFeatures(s.queryLength, s.targetLength, s.tmByQuery, s.tmByTarget, s.backgroundSum, logShareOf(s));
}

// The log-odds of the logistic model; NaN without it.
double sameFoldLogit(const RefinedScores& scores) {
  const LinearPredictor* logit = builtInModels().find(modelsFor(scores).logit, "logit");
  if (!logit) return kNaN;
  return (*logit)(featuresOf(scores));
}

}  // namespace

double sameFoldProbability(const RefinedScores& scores) {
  const double z = sameFoldLogit(scores);
  if (std::isnan(z)) return kNaN;
  return z >= 0 ? 1.0 / (1.0 + std::exp(-z)) : std::exp(z) / (1.0 + std::exp(z));
}

double refinedEvalue(const RefinedScores& scores, uint64_t searched) {
  const StatsModels& models = builtInModels();
  const char* null = modelsFor(scores).null;
  const LinearPredictor* cut = models.find(null, "cut");
  const LinearPredictor* share = models.find(null, "tail_share");
  const LinearPredictor* decay = models.find(null, "decay");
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
