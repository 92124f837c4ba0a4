/*
 * Turns a daemon's answer into a fitted score background, and that background into E-values for
 * the rows. answerBackground converts scores with setHitScores, as hitRowsOf does for its rows, so
 * the fit and the rows' raw scores share one scale. setProfileEvalues therefore needs rows whose
 * raw score and target length are already set.
 */
#include "answer_background.h"

#include <cmath>

#include "hit_rows.h"
#include "search_background.h"

ScoreBackground answerBackground(int kernelParam, const std::vector<qel::_query_result>& hits,
                                 const std::vector<uint32_t>& lengths, uint32_t queryLength) {
  std::vector<uint32_t> indices;
  std::vector<float> raws;
  indices.reserve(hits.size());
  raws.reserve(hits.size());
  for (const qel::_query_result& hit : hits) {
    // Empty slots and entries without a known length cannot be converted.
    if (hit.index == qel::kNoSequence || hit.index >= lengths.size()) continue;
    HitRow row;
    setHitScores(kernelParam, hit.score, queryLength, lengths[hit.index], &row);
    indices.push_back(hit.index);
    raws.push_back(row.raw);
  }
  BackgroundOptions fit;
  fit.method = "-sw2";
  return fitSearchBackground(indices, raws, lengths, queryLength, fit);
}

std::optional<double> knownValue(double value) {
  if (std::isnan(value)) return std::nullopt;
  return value;
}

// entries runs parallel to rows, and a row with a null entry keeps its fields unchanged.
void setProfileEvalues(const ScoreBackground& background, const std::vector<const NamesEntry*>& entries,
                       std::vector<HitRow>* rows) {
  for (size_t r = 0; r < rows->size(); ++r) {
    if (!entries[r]) continue;
    HitRow& row = (*rows)[r];
    row.evalue = knownValue(profileEvalue(background, row.raw, row.targetLength));
    row.profileEvalue = row.evalue;
    if (row.evalue) row.evalueSource = backgroundSourceName(background.source);
  }
}
