/*
 * Turns tab-separated model text into named predictors and computes the feature values they are
 * applied to. Each model line adds one term, a coefficient times a product of features, to the
 * predictor of its model and parameter. featureOf maps a factor's name to the index that
 * pairFeatures fills and the predictor reads. The built-in text is parsed on first use and the
 * result shared by later calls.
 */
#include "model_file.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include "built_in_models.h"

namespace {

// In the order of Feature, because featureOf turns the position into the enum value: a name out of
// place would silently select another feature.
const char* const kFeatureNames[] = {"ln_q", "ln_t", "ln_min", "ln_max", "tm_q", "tm_t", "tm_min", "tm_max",
                                     "tm_mean", "bg_sum", "ln_share"};

bool featureOf(const std::string& name, Feature* feature) {
  for (int k = 0; k < static_cast<int>(Feature::count); ++k)
    if (name == kFeatureNames[k]) {
      *feature = static_cast<Feature>(k);
      return true;
    }
  return false;
}

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    // Two tabs in a row give an empty field between them, so the caller's field count stays exact.
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

}  // namespace

double LinearPredictor::operator()(const FeatureValues& values) const {
  double sum = 0;
  for (const ModelTerm& term : terms) {
    // A term without factors adds its coefficient alone; with ln_q = 5 and ln_t = 6, a coefficient
    // of 0.1 on ln_q*ln_t adds 3.
    double product = term.coefficient;
    for (Feature f : term.factors) product *= values[static_cast<size_t>(f)];
    sum += product;
  }
  return sum;
}

const LinearPredictor* StatsModels::find(const std::string& model, const std::string& parameter) const {
  const auto m = models.find(model);
  if (m == models.end()) return nullptr;
  const auto p = m->second.find(parameter);
  return p == m->second.end() ? nullptr : &p->second;
}

bool parseStatsModels(const std::string& text, StatsModels* models, std::string* error) {
  *models = StatsModels();
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = splitTabs(line);
    const std::string where = "line " + std::to_string(number) + ": ";
    // Tested before the four-field check, which would refuse a meta line.
    if (f.size() == 3 && f[0] == "meta") {
      models->meta[f[1]] = f[2];
      continue;
    }
    if (f.size() != 4 || f[0].empty() || f[1].empty()) {
      *error = where + "not MODEL<TAB>PARAMETER<TAB>TERM<TAB>COEFFICIENT";
      return false;
    }
    ModelTerm term;
    char* end = nullptr;
    term.coefficient = std::strtod(f[3].c_str(), &end);
    if (f[3].empty() || *end != '\0' || !std::isfinite(term.coefficient)) {
      *error = where + "coefficient " + f[3] + " is not a number";
      return false;
    }
    if (f[2] != "1") {
      std::string rest = f[2];
      // ln_q*ln_t gives two factors; a trailing * leaves an empty name, which featureOf refuses.
      for (;;) {
        const size_t star = rest.find('*');
        Feature feature;
        if (!featureOf(rest.substr(0, star), &feature)) {
          *error = where + "unknown term " + f[2];
          return false;
        }
        term.factors.push_back(feature);
        if (star == std::string::npos) break;
        rest = rest.substr(star + 1);
      }
    }
    // Lines of one predictor need not be adjacent, and a repeated term adds to the sum instead of
    // replacing the earlier one.
    models->models[f[0]][f[1]].terms.push_back(term);
  }
  return true;
}

const std::string& builtInModelText() {
  static const std::string text(builtInModelBytes());  // a copy: parsed once, kept
  return text;
}

const StatsModels& builtInModels() {
  static StatsModels models;
  static std::once_flag parsed;
  std::call_once(parsed, [] {
    std::string error;
    // A failed parse leaves the terms read before the bad line; dropping them makes find return
    // nullptr instead of a partial predictor.
    if (!parseStatsModels(builtInModelText(), &models, &error)) models = StatsModels();
  });
  return models;
}

FeatureValues pairFeatures(unsigned queryLength, unsigned targetLength, double tmByQuery, double tmByTarget,
                           double backgroundSum, double logShare) {
  FeatureValues v{};
  // Length 0 counts as 1, so its logarithm is 0 and not minus infinity.
  const double lq = std::log(std::max(1u, queryLength)), lt = std::log(std::max(1u, targetLength));
  v[static_cast<size_t>(Feature::lnQuery)] = lq;
  v[static_cast<size_t>(Feature::lnTarget)] = lt;
  v[static_cast<size_t>(Feature::lnMin)] = std::min(lq, lt);
  v[static_cast<size_t>(Feature::lnMax)] = std::max(lq, lt);
  v[static_cast<size_t>(Feature::tmQuery)] = tmByQuery;
  v[static_cast<size_t>(Feature::tmTarget)] = tmByTarget;
  v[static_cast<size_t>(Feature::tmMin)] = std::min(tmByQuery, tmByTarget);
  v[static_cast<size_t>(Feature::tmMax)] = std::max(tmByQuery, tmByTarget);
  v[static_cast<size_t>(Feature::tmMean)] = (tmByQuery + tmByTarget) / 2.0;
  v[static_cast<size_t>(Feature::bgSum)] = backgroundSum;
  v[static_cast<size_t>(Feature::lnShare)] = logShare;
  return v;
}
