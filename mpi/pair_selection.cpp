/*
 * Keeps, for each entry, the partners a rule selects while rows of pair scores arrive, then orders
 * them and writes them as table rows. offerRow hands each score to both entries of its pair
 * through offerCandidate, which filters it and files it in a sorted top K list or an unbounded
 * one. Afterwards candidatesOf copies an entry's list out, finishSelection sorts and cuts it, and
 * writeEntryRows applies the E-value limit. initCandidateStore has to run before the first offer,
 * and the length arrays must outlive the store.
 */
#include "pair_selection.h"

#include <algorithm>
#include <cmath>

#include "normalised_score.h"
#include "pair_table.h"

namespace {

float normOf(const SelectionRule& rule, uint32_t entry, const Candidate& c) {
  return normalisedScore(rule.local, c.score, rule.lengths[entry], rule.lengths[c.partner]);
}

bool passes(const SelectionRule& rule, uint32_t entry, const Candidate& c) {
  // Written as a negated >= so that a NaN score fails the minimum; with no minimum set, NaN is
  // kept and ranked last.
  if (rule.hasMin && !(c.score >= rule.minScore)) return false;
  return !rule.hasMinNorm || normOf(rule, entry, c) >= rule.minNorm;
}

}  // namespace

bool ranksBefore(const SelectionRule& rule, uint32_t entry, const Candidate& a, const Candidate& b) {
  if (!rule.byNorm) return ranksBefore(a, b);
  const float x = normOf(rule, entry, a), y = normOf(rule, entry, b);
  const bool xNan = x != x, yNan = y != y;
  // Exactly one is NaN here, so a goes first just when b is the NaN.
  if (xNan != yNan) return yNan;
  if (!xNan && x != y) return x > y;
  return ranksBefore(a, b);
}

void initCandidateStore(CandidateStore& store, const SelectionRule& rule, uint32_t count, const uint32_t* lengths) {
  store.rule = rule;
  store.count = count;
  store.lengths = lengths;
  if (lengths) startBackgroundSamples(&store.samples, count);
  if (rule.topK > 0) {
    // Widened before multiplying: 100000 entries with K = 50000 need 5000000000 slots, more than
    // 32 bits hold.
    store.best.assign(static_cast<size_t>(count) * rule.topK, Candidate{0.0f, 0});
    store.sizes.assign(count, 0);
  } else {
    store.kept.assign(count, {});
  }
}

void offerCandidate(CandidateStore& store, uint32_t entry, const Candidate& c) {
  const SelectionRule& rule = store.rule;
  if (!passes(rule, entry, c)) return;
  const uint32_t k = rule.topK;
  if (k == 0) {
    store.kept[entry].push_back(c);
    return;
  }
  Candidate* list = store.best.data() + static_cast<size_t>(entry) * k;
  uint32_t& size = store.sizes[entry];
  if (size == k && !ranksBefore(rule, entry, c, list[k - 1])) return;
  // Insertion from the back; a full list gives up its last slot. With K = 3 and scores 9, 5, 2,
  // offering 7 starts at slot 2, moves 5 there, stops at 9 and stores 7 in slot 1, so 2 drops out.
  uint32_t at = size < k ? size++ : k - 1;
  while (at > 0 && ranksBefore(rule, entry, c, list[at - 1])) {
    list[at] = list[at - 1];
    --at;
  }
  list[at] = c;
}

void offerRow(CandidateStore& store, uint32_t i, const float* scores, uint32_t count) {
  // Held for the whole row, because the row touches the lists of many entries and the shared
  // samples.
  std::lock_guard<std::mutex> held(store.lock);
  for (uint32_t t = 0; t < count; ++t) {
    const uint32_t j = i + 1 + t;
    offerCandidate(store, i, Candidate{scores[t], j});
    offerCandidate(store, j, Candidate{scores[t], i});
    if (store.lengths) offerSamplePair(&store.samples, i, j, scores[t], store.lengths[i], store.lengths[j]);
  }
}

std::vector<Candidate> candidatesOf(const CandidateStore& store, uint32_t entry) {
  if (store.rule.topK == 0) return store.kept[entry];
  const Candidate* list = store.best.data() + static_cast<size_t>(entry) * store.rule.topK;
  return std::vector<Candidate>(list, list + store.sizes[entry]);
}

void finishSelection(const SelectionRule& rule, std::vector<Candidate>& candidates) {
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) { return ranksBefore(a, b); });
  if (rule.topK > 0 && candidates.size() > rule.topK) candidates.resize(rule.topK);
}

void finishSelection(const SelectionRule& rule, uint32_t entry, std::vector<Candidate>& candidates) {
  std::sort(candidates.begin(), candidates.end(),
            [&](const Candidate& a, const Candidate& b) { return ranksBefore(rule, entry, a, b); });
  if (rule.topK > 0 && candidates.size() > rule.topK) candidates.resize(rule.topK);
}

void writeEntryRows(TableSink* sink, uint32_t i, const std::vector<Candidate>& selected,
                    const std::vector<NamesEntry>& names, const uint32_t* lengths, bool local,
                    const ScoreBackground& background, double maxEvalue) {
  for (const Candidate& c : selected) {
    const double evalue = profileEvalue(background, c.score, lengths[c.partner]);
    // Applied after the top K cut, so an entry can end with fewer than K rows; partners beyond K
    // don't move up.
    if (!withinEvalue(evalue, maxEvalue)) continue;
    writePairRow(sink, i, names[i], c.partner, names[c.partner], c.score,
                 normalisedScore(local, c.score, lengths[i], lengths[c.partner]), evalue, background.source);
  }
}

BackgroundOptions pairBackgroundOptions(bool local, unsigned dim) {
  BackgroundOptions options;
  options.method = allPairsMethodKey(local, dim);
  return options;
}
