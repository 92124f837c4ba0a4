/*
 * Answers a query in two halves that share nothing but a vector of entry numbers. The host half
 * normalises a copy of the profile and picks candidates; the device half scores them from the raw
 * profile and ranks them. prefilteredSearch runs one after the other, and a caller can run them
 * apart, since the first half touches neither database.db nor the answer.
 */
#include "prefiltered_search.h"

#include "candidate_search.h"
#include "cl_status_name.h"
#include "divide_by_avg.h"

std::vector<uint32_t> prefilteredCandidates(const IndexedDatabase& database, const float* profile, uint32_t length,
                                            uint32_t resultCount, int kernelParam,
                                            const PrefilteredSearchSettings& settings, WorkerPool* pool) {
  // A copy, because scorePrefilteredCandidates needs the same profile again, not normalised.
  std::vector<float> normalised(profile, profile + 2 * size_t(length));
  divideByAvg(2, normalised.data(), 0, length);
  return database.coded != nullptr
             ? gappedCandidates(*database.coded, database.index->lengths.data(), normalised.data(), length,
                                resultCount, kernelParam, settings.candidates, pool)
             : prefilterCandidates(*database.index, database.profiles, normalised.data(), length, resultCount,
                                   settings, pool);
}

bool scorePrefilteredCandidates(const IndexedDatabase& database, const float* profile, uint32_t length,
                                const std::vector<uint32_t>& candidates, uint32_t resultCount, int kernelParam,
                                PrefilteredAnswer* answer, std::string* why) {
  // scores[i] belongs to candidates[i]; the ranking pairs them by position.
  std::vector<float> scores(candidates.size());
  qel::CandidateQuery query;
  cl_int status = qel::openCandidateQuery(profile, length, kernelParam, &query);
  if (status == CL_SUCCESS)
    status = qel::scoreCandidates(database.db, database.records, query, candidates.data(),
                                  static_cast<uint32_t>(candidates.size()), scores.data());
  // Reached whether the steps above succeeded or not, so the query is closed on each path; status
  // still holds the failure for the message.
  qel::closeCandidateQuery(&query);
  if (status != CL_SUCCESS) {
    *why = std::string("the device failed to score the candidates (") + qel::clStatusName(status) + ")";
    return false;
  }
  // Replaces results left from an earlier search; a failure above leaves answer as it was.
  answer->results.assign(resultCount, {});
  qel::rankCandidates(candidates.data(), scores.data(), static_cast<uint32_t>(candidates.size()), resultCount,
                      answer->results.data());
  answer->scored = static_cast<uint32_t>(candidates.size());
  return true;
}

bool prefilteredSearch(const IndexedDatabase& database, const float* profile, uint32_t length, uint32_t resultCount,
                       int kernelParam, const PrefilteredSearchSettings& settings, WorkerPool* pool,
                       PrefilteredAnswer* answer, std::string* why) {
  const std::vector<uint32_t> candidates =
      prefilteredCandidates(database, profile, length, resultCount, kernelParam, settings, pool);
  return scorePrefilteredCandidates(database, profile, length, candidates, resultCount, kernelParam, answer, why);
}
