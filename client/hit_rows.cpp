/*
 * Turns the daemon's records into table rows with both a raw and a normalised score. setHitScores
 * derives whichever of the two the daemon did not send, and hitRowsOf joins each record with its
 * names entry. The returned entries point into names, which must outlive them.
 */
#include "hit_rows.h"

#include <cmath>

#include "normalised_score.h"

void setHitScores(int kernelParam, float score, uint32_t queryLength, uint32_t targetLength, HitRow* row) {
  if (kernelParam == 1) {
    row->norm = score;
    // Under 2, a length minus 1 is 0 or wraps round, so raw becomes 0. Lengths 101 and 26 give
    // sqrt(100 * 25) = 50, so a score of 2 becomes raw 100.
    const bool tooShort = queryLength < 2 || targetLength < 2;
    const float product =
        tooShort ? 0.0f : static_cast<float>(queryLength - 1) * static_cast<float>(targetLength - 1);
    row->raw = score * std::sqrt(product);
  } else {
    row->raw = score;
    row->norm = normalisedLocalScore(score, queryLength, targetLength);
  }
}

AnswerRows hitRowsOf(const std::string& queryPath, const StructureChain& query,
                     const std::vector<qel::_query_result>& hits, const NamesFile& names, int kernelParam) {
  AnswerRows out;
  const uint32_t queryLength = static_cast<uint32_t>(query.points.size());
  for (size_t rank = 0; rank < hits.size(); ++rank) {
    const qel::_query_result& hit = hits[rank];
    if (hit.index == qel::kNoSequence) continue;
    HitRow row;
    row.query = queryPath;
    row.queryChain = query.chain;
    // Counts answer slots, not rows: an empty second slot leaves ranks 1 and 3.
    row.rank = static_cast<uint32_t>(rank + 1);
    row.index = hit.index;
    row.queryLength = queryLength;
    const NamesEntry* entry = hit.index < names.entries.size() ? &names.entries[hit.index] : nullptr;
    if (entry) {
      row.target = entry->path;
      row.targetChain = entry->chain;
      row.targetLength = entry->residues;
    } else {
      row.target = "?";
      out.beyondNames = true;
    }
    setHitScores(kernelParam, hit.score, queryLength, row.targetLength, &row);
    out.rows.push_back(std::move(row));
    // Pushed even when null, to keep entries parallel to rows.
    out.entries.push_back(entry);
  }
  return out;
}
