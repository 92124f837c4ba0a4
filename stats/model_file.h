// The fitted models of stats/: a text file of linear predictors, written by
// stats/fit/fit_models.py and built into the programs. Each line is
//   MODEL <TAB> PARAMETER <TAB> TERM <TAB> COEFFICIENT
// where TERM is "1" or a product of features joined by "*"; lines starting
// with "#" are comments, and "meta <TAB> KEY <TAB> VALUE" lines describe the
// fit (data, split, refinement version).
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

// The features a term may use.
enum class Feature : int {
  lnQuery,     // ln(query length)
  lnTarget,    // ln(target length)
  lnMin,       // ln of the shorter length
  lnMax,       // ln of the longer length
  tmQuery,     // refined TM-score normalised by the query's length
  tmTarget,    // ... by the target's
  tmMin,       // the smaller of the two
  tmMax,       // the larger
  tmMean,      // their mean
  bgSum,       // the sum of both chains' backgrounds of tm_mean (all against all)
  lnShare,     // ln of the share of a chain's partners it was refined against (K / (n - 1), at most 1)
  count
};

using FeatureValues = std::array<double, static_cast<size_t>(Feature::count)>;

struct ModelTerm {
  std::vector<Feature> factors;  // empty: the constant
  double coefficient = 0;
};

struct LinearPredictor {
  std::vector<ModelTerm> terms;
  double operator()(const FeatureValues& values) const;
};

struct StatsModels {
  // model -> parameter -> predictor
  std::map<std::string, std::map<std::string, LinearPredictor>> models;
  std::map<std::string, std::string> meta;
  // nullptr when the model or parameter is missing.
  const LinearPredictor* find(const std::string& model, const std::string& parameter) const;
};

// False with a reason naming the line for a malformed line or an unknown feature.
bool parseStatsModels(const std::string& text, StatsModels* models, std::string* error);

// The models built into the programs (parsed once; a build fails its tests
// when the file does not parse).
const StatsModels& builtInModels();

// The built-in file's text.
const std::string& builtInModelText();

// Features of a pair from the two lengths and, when known, the refined TM-scores.
// backgroundSum, logShare: bgSum and lnShare (0 when not known).
FeatureValues pairFeatures(unsigned queryLength, unsigned targetLength, double tmByQuery = 0, double tmByTarget = 0,
                           double backgroundSum = 0, double logShare = 0);
