// The background of a search's profile scores: the distribution of the
// scores of unrelated entries, fitted per query from the scores of every
// searched entry (or, for a small database, the fallback model), and the
// E-values it gives. See docs/statistics.md.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where a background comes from.
enum class BackgroundSource : uint8_t {
  none,      // no E-values: too few entries and no fallback for the method
  query,     // fitted to this query's own scores
  fallback,  // the fallback model of the method, from the query's length
};

// "query", "fallback" or "none", as tables and the web API write it.
const char* backgroundSourceName(BackgroundSource source);

// Beyond the knee of the fitted background (P below exp(logKnee)) the
// scores of other folds thin out more slowly than the Gumbel's tail:
// P = knee * (P_gumbel / knee)^rate there (rate 1: the Gumbel's own tail).
struct ProfileTail {
  double logKnee = -1e300;
  double rate = 1;
};

// The built-in tail of a method (profile_tail:METHOD in models.tsv; the
// Gumbel's own when there is none).
ProfileTail profileTail(const std::string& method);

// log P with the tail from the Gumbel's log P.
double tailLogSurvival(const ProfileTail& tail, double logSurvival);

// A Gumbel distribution whose location grows with the log of the target's
// length: P(S >= s) = 1 - exp(-exp(-(s - mu) / scale)), with
// mu = location + slope * (ln(target length) - centre), and the tail above.
struct ScoreBackground {
  BackgroundSource source = BackgroundSource::none;
  double location = 0;
  double slope = 0;
  double scale = 1;
  double centre = 0;
  uint64_t searched = 0;  // entries an E-value counts
  ProfileTail tail;
};

struct BackgroundOptions {
  double tailFraction = 0.05;     // the best scores, left out of the fit as possible relatives
  double bandShare = 0.20;        // the next best scores, fitted one by one (at least minBand of them);
  uint32_t minBand = 2000;        // of the others only that they lie below the band
  uint64_t minEntries = 300;      // fewer searched entries: the fallback model
  uint32_t maxFitPoints = 4000;   // more scores in the band: an even share of them, weighted
  uint32_t maxBelowPoints = 1000; // ... below it
  double slopeTestLevel = 6.635;  // twice the log-likelihood gain that keeps the length term (p = 0.01)
  std::string method = "-sw2";    // the profile method of the scores: picks the fallback model
};

// Fits the background of one query. scores[k] is entry k's score (NaN: the
// search did not return it, so it lies below every returned score), lengths[k]
// its residues. The fallback is used when there are fewer than minEntries
// scores or the fit fails. The best fittedRecords() scores are all the fit
// needs: a search may return those alone.
ScoreBackground fitScoreBackground(const std::vector<float>& scores, const std::vector<uint32_t>& lengths,
                                   uint32_t queryLength, const BackgroundOptions& options);

// How many of the best scores of a search of `entries` the fit looks at one by one.
uint64_t fittedRecords(uint64_t entries, const BackgroundOptions& options);

// The same from a sample of the searched entries' scores (NaN as above) and
// the logs of their lengths: searched counts every entry, sampled or not.
ScoreBackground fitScoreBackgroundSample(const std::vector<float>& scores, const std::vector<double>& logLengths,
                                         uint64_t searched, uint32_t queryLength, const BackgroundOptions& options);

// The fallback background of a query of queryLength over searched entries;
// source none when the method has no fallback model.
ScoreBackground fallbackBackground(const std::string& method, uint32_t queryLength, uint64_t searched);

// P(S >= score) for a target of targetLength residues.
double backgroundSurvival(const ScoreBackground& background, double score, uint32_t targetLength);

// The E-value of a score: searched x P(S >= score); NaN for source none.
double profileEvalue(const ScoreBackground& background, double score, uint32_t targetLength);

// The density of the background at score for a target of targetLength (the
// web page draws it over the histogram).
double backgroundDensity(const ScoreBackground& background, double score, uint32_t targetLength);

// The line a program prints when some of its backgrounds are not fitted
// ("" when all are): of `queries` searches over `searched` entries each,
// `fallback` used the fallback model and `none` have no E-values.
std::string backgroundNote(uint64_t queries, uint64_t searched, uint64_t fallback, uint64_t none,
                           const BackgroundOptions& options);

// How many of the entries of these lengths the background expects in each
// bin between consecutive edges (edges ascending; one count fewer than
// edges): the curve a histogram of the scores is drawn against.
std::vector<double> expectedBinCounts(const ScoreBackground& background, const std::vector<uint32_t>& lengths,
                                      const std::vector<double>& edges);
