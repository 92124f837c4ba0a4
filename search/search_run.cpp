/*
 * Runs the two-stage search: profile scores pick each query's candidates, pairwise refinement
 * rescores them, and the ranked rows go to the callbacks. searchTargets matches one set against
 * another and keeps each query's work in a ring of states; searchAllAgainstAll scores the whole
 * matrix first, then refines each needed pair once and shares the result between its two chains.
 * Both hand their steps to runQueryPipeline. Workers have their own scratch, and a pair's result
 * is stored from its first chain and turned round by PairView when the query is the second.
 */
#include "search_run.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>

#include "candidates.h"
#include "first_stage.h"
#include "normalised_score.h"
#include "pair_refinement.h"
#include "pair_scores.h"
#include "query_pipeline.h"
#include "same_fold.h"
#include "score_background.h"
#include "simd_dispatch.h"

namespace {

// Lane batches per item of the profile stage.
constexpr uint32_t kItemBatches = 8;

PairMethod pairMethodOf(const ProfileMethod& method) {
  return method.local ? PairMethod::Local : PairMethod::Global;
}

unsigned threadsOf(const SearchOptions& options) { return options.threads ? options.threads : usableCores(); }

// The number of queries that may be in flight. Unless set, it is twice the threads but at least 4:
// one thread gives 4, eight give 16.
unsigned windowOf(const SearchOptions& options, unsigned threads) {
  return options.window ? options.window : std::max(4u, 2 * threads);
}

// What a chain contributes to rows besides its coordinates: letters and
// residue numbers (the points are dropped).
StructureChain withoutPoints(StructureChain chain) {
  chain.points.clear();
  chain.points.shrink_to_fit();
  return chain;
}

// What the alignment columns need of a refined pair besides its scores.
struct RefinedDetails {
  Rigid secondOntoFirst;
  std::vector<std::pair<uint32_t, uint32_t>> pairs;  // (first chain's residue, second's)
  StructureChain first, second;  // letters and numbers, when the set does not hold the chains
};

// One pair, from its first chain: the query (searchTargets) or the lower
// chain (searchAllAgainstAll). Small: the all-against-all search holds every
// pair's until both chains are done.
struct Refined {
  bool refined = false;
  double tmByFirst = 0, tmBySecond = 0, rmsd = 0;
  uint32_t alignedLength = 0;
  std::unique_ptr<RefinedDetails> details;  // with SearchOptions::keepAlignments
};

// A pair seen from one of its chains.
struct PairView {
  const Refined* refined;
  bool swapped;  // the query is the pair's second chain
  double tmByQuery() const { return swapped ? refined->tmBySecond : refined->tmByFirst; }
  double tmByTarget() const { return swapped ? refined->tmByFirst : refined->tmBySecond; }
};

// The refinement's query becomes the pair's first chain and its target the second, so callers must
// pass the chains in that order or the two TM-scores and the motion end up on the wrong sides.
void storeRefinement(const PairRefinement& r, bool keep, Refined* out) {
  out->refined = true;
  out->tmByFirst = r.tmByQuery;
  out->tmBySecond = r.tmByTarget;
  out->rmsd = r.rmsd;
  out->alignedLength = r.alignedLength;
  // Without keep the details stay null, which hitRow reads as no superposition and no residue
  // pairs.
  if (!keep) return;
  out->details = std::make_unique<RefinedDetails>();
  out->details->secondOntoFirst = r.targetOntoQuery;
  out->details->pairs = r.pairs;
}

// Entry k's chain for this worker: the set's own, or read into spare.
const StructureChain* chainFor(const SearchSet& set, uint32_t k, StructureChain* spare, std::string* reason) {
  // The pointer goes either into the set or to spare, so in the second case it holds good only
  // until spare is filled again.
  if (set.holdsChains()) return &set.chains[k];
  return fetchChain(set, k, spare, reason) ? spare : nullptr;
}

// Warns once per entry.
class OnceWarner {
 public:
  // The callbacks are held by reference and must outlive the warner. Every k passed to warn must
  // be below count.
  OnceWarner(uint32_t count, const SearchCallbacks& callbacks) : warned_(count), callbacks_(callbacks) {}
  void warn(uint32_t k, const std::string& line) {
    // The exchange makes exactly one of several workers that meet the same entry see false, so no
    // lock is needed to find the first.
    if (warned_[k].exchange(true) || !callbacks_.warning) return;
    // Serialises the callback when workers warn about different entries at once.
    std::lock_guard<std::mutex> held(lock_);
    callbacks_.warning(line);
  }

 private:
  std::vector<std::atomic<bool>> warned_;
  const SearchCallbacks& callbacks_;
  std::mutex lock_;
};

// The row of one hit. query/target: the chains for letters and residue
// numbers (either may be null).
HitRow hitRow(const SearchSet& queries, uint32_t q, const SearchSet& targets, uint32_t t, float score,
              uint32_t profileRank, const PairView& view, const StructureChain* query, const StructureChain* target,
              bool keep, const double* background) {
  const SearchEntry& qe = queries.entries[q];
  const SearchEntry& te = targets.entries[t];
  HitRow row;
  row.query = qe.name;
  row.queryChain = qe.chain;
  row.target = te.name;
  row.targetChain = te.chain;
  row.index = t;
  row.raw = score;
  // The first method alone gives the row's raw and normalised score; a second method only helps to
  // choose the candidates.
  row.norm = normalisedScore(queries.methods[0]->local, score, qe.length, te.length);
  row.queryLength = qe.length;
  row.targetLength = te.length;
  row.profileRank = profileRank;
  if (keep) {
    if (query) row.querySequence = query->residues;
    if (target) row.targetSequence = target->residues;
  }
  const Refined& r = *view.refined;
  // An unrefined hit keeps its names, lengths and profile scores, and its refined and aligned
  // flags are not set here.
  if (!r.refined) return row;
  row.refined = true;
  if (background) row.background = background[t];
  row.refinement = HitRefinement{view.tmByQuery(), view.tmByTarget(), r.rmsd, r.alignedLength};
  row.aligned = true;
  HitAlignment& a = row.alignment;
  a.alignedLength = static_cast<int32_t>(r.alignedLength);
  a.rmsd = r.rmsd;
  a.tmScoreByQuery = view.tmByQuery();
  a.tmScoreByTarget = view.tmByTarget();
  if (!keep || !r.details) return row;
  const RefinedDetails& d = *r.details;
  // The stored motion lays the second chain onto the first. Rows want the target laid onto the
  // query, so when the query is the second chain the motion has to be inverted.
  const Rigid motion = view.swapped ? inverted(d.secondOntoFirst) : d.secondOntoFirst;
  a.hasSuperposition = true;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) a.rotation[i][j] = motion.r[i][j];
    a.translation[i] = motion.t[i];
  }
  a.pairs.reserve(d.pairs.size());
  // Puts the query's residue first in each pair. A stored (5, 9) stays (5, 9) seen from the first
  // chain and becomes (9, 5) seen from the second.
  for (const auto& [i, j] : d.pairs) a.pairs.emplace_back(view.swapped ? j : i, view.swapped ? i : j);
  if (query && target) setAlignmentRange(&a, *query, *target);
  // Counts equal letters over the aligned pairs, not over either length: 30 equal letters in 120
  // pairs give 25 percent. The bounds test also covers a chain that was not available, whose empty
  // sequence matches nothing; with no pairs the division is skipped.
  uint32_t identical = 0;
  for (const auto& [i, j] : a.pairs)
    if (i < row.querySequence.size() && j < row.targetSequence.size() && row.querySequence[i] == row.targetSequence[j])
      ++identical;
  if (!a.pairs.empty())
    a.identityPercent = static_cast<float>(identical) * 100.0f / static_cast<float>(a.pairs.size());
  return row;
}

// How sure the row is: its profile E-value against the query's background
// of `searched` targets and, when refined, the refined E-value and
// probability (docs/statistics.md).
void setStatistics(const ScoreBackground& b, uint64_t searched, HitRow* row) {
  // A NaN from the statistics means no value; it becomes an empty optional here, so that NaN does
  // not travel into the row.
  const auto known = [](double x) { return std::isnan(x) ? std::optional<double>() : std::optional<double>(x); };
  row->profileEvalue = known(profileEvalue(b, row->raw, row->targetLength));
  if (b.source != BackgroundSource::none) row->evalueSource = backgroundSourceName(b.source);
  // Without a refinement the profile E-value stands in as the row's evalue, and prob stays unset
  // because it is computed from the refined TM-scores.
  if (!row->refined) {
    row->evalue = row->profileEvalue;
    return;
  }
  const RefinedScores refined{row->refinement.tmByQuery, row->refinement.tmByTarget, row->queryLength,
                              row->targetLength};
  row->evalue = known(refinedEvalue(refined, searched));
  row->prob = known(sameFoldProbability(refined));
}

// Counts of the backgrounds that were not fitted, for the note at the end.
struct BackgroundCounts {
  std::atomic<uint64_t> fallback{0}, none{0};
  // Each comparison adds 0 or 1. The counters are atomic so that backgrounds fitted on different
  // threads can be counted together.
  void add(const ScoreBackground& b) {
    fallback += b.source == BackgroundSource::fallback;
    none += b.source == BackgroundSource::none;
  }
  void report(const SearchCallbacks& callbacks, uint64_t queries, uint64_t searched, const ProfileMethod& method) {
    if (!callbacks.backgroundNote) return;
    BackgroundOptions options;
    options.method = method.option;
    // An empty text means there is nothing to tell, and the callback is then not called.
    const std::string note = backgroundNote(queries, searched, fallback, none, options);
    if (!note.empty()) callbacks.backgroundNote(note);
  }
};

// Ranks a query's hits: refined ones by the ranking score (ties to the lower
// target index), then the others in candidate order; at most results.
// background[t]: the target's background for the excess ranking (null: the
// mean ranks instead).
std::vector<size_t> rankOrder(const std::vector<PairView>& views, const std::vector<uint32_t>& targets,
                              const SearchOptions& options, const double* background) {
  std::vector<size_t> refined, other;
  // From here on hits are handled as positions k in views and targets, which must run in parallel.
  // Position k also carries the candidate order that the unrefined hits keep.
  for (size_t k = 0; k < views.size(); ++k) (views[k].refined->refined ? refined : other).push_back(k);
  auto key = [&](size_t k) {
    const PairView& v = views[k];
    const double mean = (v.tmByQuery() + v.tmByTarget()) / 2.0;
    switch (options.ranking) {
      case HitRanking::Query: return v.tmByQuery();
      // Excess looks the background up by target index, not by position. A mean of 0.70 over a
      // background of 0.30 (excess 0.40) ranks above a mean of 0.75 over 0.40 (excess 0.35).
      case HitRanking::Excess: return background ? mean - background[targets[k]] : mean;
      case HitRanking::Mean: break;
    }
    return mean;
  };
  // The tie on the target index makes the order the same on every run, since std::sort alone may
  // leave equal scores in any order.
  std::sort(refined.begin(), refined.end(), [&](size_t x, size_t y) {
    const double sx = key(x), sy = key(y);
    return sx > sy || (sx == sy && targets[x] < targets[y]);
  });
  // Unrefined hits follow all refined ones whatever their profile score, so the cut to results
  // below drops them first.
  refined.insert(refined.end(), other.begin(), other.end());
  if (options.results && refined.size() > options.results) refined.resize(options.results);
  return refined;
}

// Chains prepared for refinement: every entry's when the set holds its
// chains, else none (each pair prepares its own).
std::vector<RefineChain> preparedChains(const SearchSet& set, unsigned threads) {
  std::vector<RefineChain> out;
  if (!set.holdsChains()) return out;
  // Sized before the parallel loop, so each worker writes only its own slot and the vector never
  // reallocates under another.
  out.resize(set.size());
  // The callback is a plain function taking a void pointer and cannot capture, so what it needs
  // travels in this struct.
  struct Context {
    const SearchSet* set;
    std::vector<RefineChain>* out;
  } context{&set, &out};
  parallelFor(
      set.size(), threads,
      [](void* c, uint32_t k) {
        const Context& x = *static_cast<Context*>(c);
        const std::vector<_point>& p = x.set->chains[k].points;
        (*x.out)[k] = prepareRefineChain(p.data(), static_cast<uint32_t>(p.size()));
      },
      &context);
  return out;
}

// The secondary-structure compositions of a set's entries, or none when an
// entry has none (a profile database's).
std::vector<SecondaryComposition> compositionsOf(const SearchSet& set) {
  std::vector<SecondaryComposition> out;
  for (const SearchEntry& e : set.entries) {
    // One entry without a composition empties the whole result, because callers index it by entry
    // number and test only whether it is empty.
    if (!e.hasComposition) return {};
    out.push_back(e.composition);
  }
  return out;
}

// Each chain's background: the mean of the lowest 80 % of the tm_mean of the
// pairs it is in (twoStageSearch's).
std::vector<double> tmBackgrounds(uint32_t n, const std::vector<uint64_t>& keys, const std::vector<double>& means) {
  std::vector<std::vector<double>> of(n);
  for (size_t p = 0; p < keys.size(); ++p) {
    // NaN is the one value that differs from itself; the caller uses it to mark pairs without a
    // refinement.
    if (means[p] != means[p]) continue;  // not refined
    // A key holds the lower chain in its upper 32 bits and the higher chain in its lower 32 bits,
    // and the pair counts towards the background of both.
    of[keys[p] >> 32].push_back(means[p]);
    of[static_cast<uint32_t>(keys[p])].push_back(means[p]);
  }
  // A chain with no refined pair keeps a background of 0, so its excess equals the plain mean.
  std::vector<double> out(n, 0.0);
  for (uint32_t c = 0; c < n; ++c) {
    std::vector<double>& v = of[c];
    if (v.empty()) continue;
    std::sort(v.begin(), v.end());
    // The top fifth is left out so that a chain's true relatives do not raise its background. The
    // division rounds down: 10 values average the lowest 8, 4 the lowest 3, and a single value
    // would give 0, hence the minimum of 1.
    const size_t low = std::max<size_t>(1, v.size() * 4 / 5);
    double total = 0.0;
    for (size_t k = 0; k < low; ++k) total += v[k];
    out[c] = total / static_cast<double>(low);
  }
  return out;
}

// The scores of the query's profile against every target, per method.
struct TargetOrder {
  std::vector<uint32_t> byLength;                // targets, shortest first
  std::vector<std::vector<const float*>> slices;  // [method][position]
  std::vector<uint32_t> lengths;                 // [position]
};

// Sorts target numbers by length so that neighbouring positions, which are scored in one call,
// have similar lengths. A position is not a target index: byLength turns the one into the other.
TargetOrder orderTargets(const SearchSet& targets) {
  TargetOrder o;
  const uint32_t n = targets.size();
  o.byLength.resize(n);
  for (uint32_t t = 0; t < n; ++t) o.byLength[t] = t;
  std::stable_sort(o.byLength.begin(), o.byLength.end(), [&](uint32_t x, uint32_t y) {
    return targets.entries[x].length < targets.entries[y].length;
  });
  o.slices.assign(targets.methods.size(), std::vector<const float*>(n));
  o.lengths.resize(n);
  for (uint32_t p = 0; p < n; ++p) {
    o.lengths[p] = targets.entries[o.byLength[p]].length;
    // These pointers borrow from the set's profiles, so the set must outlive the order.
    for (size_t m = 0; m < targets.methods.size(); ++m) o.slices[m][p] = targets.profiles[m][o.byLength[p]];
  }
  return o;
}

// One per worker and indexed by the worker's number, so items can use it without a lock. Nothing
// in it lasts beyond the item: the next one overwrites scores and spare.
struct WorkerScratch {
  LaneScratch lanes;
  RefineScratch refine;
  std::vector<float> scores;
  StructureChain spare;
};

// A query in flight (searchTargets).
struct QueryState {
  // May point to own in the same object, so a state has to stay in place while its query is in
  // flight.
  const StructureChain* chain = nullptr;  // the query's chain (null: it could not be read)
  StructureChain own;                     // ... when the set does not hold it
  RefineChain prepared;                   // ... prepared for refinement
  std::string reason;                     // why chain is null
  std::vector<std::vector<float>> rows;   // [method][target]
  // candidates, scores and outcomes run in parallel: index c means the same hit in all three, and
  // its place in the profile ranking is c + 1.
  std::vector<uint32_t> candidates;
  std::vector<float> scores;              // the candidates' first-method scores
  std::vector<Refined> outcomes;
  // Holds positions in candidates, not target indices.
  std::vector<uint32_t> again;            // the cascade's: candidates refined again in full
  ScoreBackground background;             // of the first-method scores, with statistics
};

}  // namespace

// Each query passes through up to three phases: 0 scores it against every target, 1 refines the
// candidates, and 2, with the cascade only, refines the best of them again in full. The sets must
// share the same methods in the same order, at least one, since profiles are matched by method
// index. The result is that of the pipeline.
bool searchTargets(const SearchSet& queries, const SearchSet& targets, const SearchOptions& options,
                   const SearchCallbacks& callbacks) {
  const unsigned threads = threadsOf(options);
  const unsigned window = windowOf(options, threads);
  const KernelSet& kernels = bestKernels();
  const uint32_t m = targets.size();
  const size_t methods = targets.methods.size();
  const ProfileMethod& method = *targets.methods[0];
  const TargetOrder order = orderTargets(targets);
  // Targets per scoring item. With 8 lanes it is 64, so 100 targets make 2 chunks, the second
  // holding 36.
  const uint32_t chunk = kItemBatches * kernels.lanes;
  const uint32_t chunks = (m + chunk - 1) / chunk;
  // Query q uses slot q % window, which is unambiguous only while no more than window consecutive
  // queries are in flight.
  std::vector<QueryState> states(window);
  std::vector<WorkerScratch> scratch(threads);
  OnceWarner warner(m, callbacks);
  uint64_t rowsWritten = 0;
  const std::vector<RefineChain> prepared = preparedChains(targets, threads);
  const std::vector<SecondaryComposition> compositions = compositionsOf(targets);
  const bool withComposition = options.composition && !compositions.empty();
  std::vector<uint32_t> targetLengths;
  if (options.statistics)
    for (const SearchEntry& e : targets.entries) targetLengths.push_back(e.length);
  BackgroundOptions fit;
  fit.method = method.option;
  BackgroundCounts counts;
  // The cascade is judged by the number of candidates a query can really get, which a small target
  // set holds below topK.
  const bool cascade = cascadeRuns(options.fullTop, std::min(options.topK, m));

  PipelineStage stage;
  stage.open = [&](uint32_t q) -> uint32_t {
    QueryState& s = states[q % window];
    // The slot still belongs to an earlier query's turn, so it is reset before anything of this
    // one is stored.
    s = QueryState();
    s.chain = chainFor(queries, q, &s.own, &s.reason);
    // An unreadable query is still scored and gets rows, since its profile is at hand; only the
    // refinement items return early.
    if (!s.chain && callbacks.warning) callbacks.warning(s.reason + "; its hits are not refined");
    if (s.chain) s.prepared = prepareRefineChain(s.chain->points.data(), static_cast<uint32_t>(s.chain->points.size()));
    s.rows.assign(methods, std::vector<float>(m, 0.0f));
    // One item per chunk and method: 2 chunks and 2 methods make 4 items.
    return chunks * static_cast<uint32_t>(methods);
  };
  stage.item = [&](uint32_t q, uint32_t phase, uint32_t item, unsigned worker) {
    QueryState& s = states[q % window];
    WorkerScratch& w = scratch[worker];
    if (phase == 0) {
      // Items run through all chunks of the first method, then the next. With 100 targets in 2
      // chunks of 64, item 3 is method 1, begin 64, count 36.
      const uint32_t mi = item / chunks, begin = (item % chunks) * chunk, count = std::min(chunk, m - begin);
      const ProfileMethod& pm = *targets.methods[mi];
      w.scores.resize(count);
      scoreSlices(kernels, pm.dim, pairMethodOf(pm), queries.profiles[mi][q], queries.entries[q].length,
                  order.slices[mi].data() + begin, order.lengths.data() + begin, count, w.scores.data(), w.lanes);
      // Scores come back by length position and are stored by target index. No two items share a
      // slot, so workers can fill the same query's rows at once.
      for (uint32_t k = 0; k < count; ++k) s.rows[mi][order.byLength[begin + k]] = w.scores[k];
      return;
    }
    // In the full pass items index again, whose entries lead back to the candidate; the result
    // then overwrites that candidate's quick one.
    const uint32_t c = phase == 1 ? item : s.again[item];
    const uint32_t t = s.candidates[c];
    Refined& out = s.outcomes[c];
    if (!s.chain) return;
    std::string reason;
    const StructureChain* target = chainFor(targets, t, &w.spare, &reason);
    if (!target) {
      warner.warn(t, reason + "; not refined");
      return;
    }
    // Chains too short to refine leave the outcome unrefined, without a warning.
    if (s.chain->points.size() < kMinSearchLength || target->points.size() < kMinSearchLength) return;
    // Prepared here for this pair alone when the set does not hold its chains; otherwise the
    // shared prepared chain is used and own stays empty.
    const RefineChain own = prepared.empty()
                                ? prepareRefineChain(target->points.data(), static_cast<uint32_t>(target->points.size()))
                                : RefineChain();
    storeRefinement(refineQueryTarget(s.prepared, prepared.empty() ? own : prepared[t], options.keepAlignments,
                                      phase == 1 && cascade ? options.quick : options.refine, w.refine),
                    options.keepAlignments, &out);
    // The next read overwrites the worker's spare, so the letters and numbers the row needs are
    // moved out now. This must come after the refinement, which is the last user of the points.
    if (out.details && !targets.holdsChains()) out.details->second = withoutPoints(std::move(w.spare));
  };
  // Returns how many items the next phase has, or -1 when the query is finished.
  stage.phaseDone = [&](uint32_t q, uint32_t phase) -> int64_t {
    QueryState& s = states[q % window];
    if (phase == 2 || (phase == 1 && !cascade)) return -1;
    if (phase == 1) {
      // The cascade: the best fullTop by the quick refinement again in full.
      std::vector<double> quick;
      for (uint32_t c = 0; c < s.candidates.size(); ++c) {
        const Refined& r = s.outcomes[c];
        // The query is the first chain of each pair here, so tmByFirst is tm_query. NAN marks
        // candidates without a quick result, which the test below keeps out of the full pass.
        quick.push_back(!r.refined ? NAN : options.ranking == HitRanking::Query ? r.tmByFirst
                                                                                 : (r.tmByFirst + r.tmBySecond) / 2.0);
      }
      s.again.clear();
      for (uint32_t k : bestQuickHits(quick.data(), s.candidates.data(), static_cast<uint32_t>(quick.size()),
                                      options.fullTop))
        if (s.outcomes[k].refined) s.again.push_back(k);
      return static_cast<int64_t>(s.again.size());
    }
    std::vector<const float*> rows;
    for (const std::vector<float>& row : s.rows) rows.push_back(row.data());
    const SearchEntry& qe = queries.entries[q];
    // Queries and targets are separate sets, so kNoTarget is passed in place of an entry to leave
    // out.
    s.candidates = withComposition && qe.hasComposition
                       ? selectCandidates(rows, m, kNoTarget, options.topK, compositions.data(), qe.composition)
                       : selectCandidates(rows, m, kNoTarget, options.topK);
    s.scores.resize(s.candidates.size());
    // Scores and background are taken from the rows before these are released below; afterwards
    // only the candidates' scores remain.
    for (size_t c = 0; c < s.candidates.size(); ++c) s.scores[c] = s.rows[0][s.candidates[c]];
    if (options.statistics) {
      s.background = fitScoreBackground(s.rows[0], targetLengths, queries.entries[q].length, fit);
      counts.add(s.background);
    }
    // Swapping with an empty temporary frees the memory, one float per target and method, instead
    // of keeping it as capacity through the refinement.
    std::vector<std::vector<float>>().swap(s.rows);
    s.outcomes.clear();
    // All outcomes exist before the refinement starts, so workers write to fixed places.
    s.outcomes.resize(s.candidates.size());
    return static_cast<int64_t>(s.candidates.size());
  };
  stage.complete = [&](uint32_t q) {
    QueryState& s = states[q % window];
    std::vector<PairView> views;
    // The views point into the state's outcomes, so the state may be reset only after the last row
    // is built.
    for (const Refined& o : s.outcomes) views.push_back(PairView{&o, false});
    std::vector<HitRow> rows;
    for (size_t k : rankOrder(views, s.candidates, options, nullptr)) {
      const uint32_t t = s.candidates[k];
      const Refined& o = s.outcomes[k];
      const StructureChain* target = targets.holdsChains() ? &targets.chains[t] : o.details ? &o.details->second : nullptr;
      rows.push_back(hitRow(queries, q, targets, t, s.scores[k], static_cast<uint32_t>(k + 1), views[k], s.chain,
                            target, options.keepAlignments, nullptr));
      // The rank counts rows written, from 1, whereas the k + 1 passed above is the place in the
      // profile ranking. A hit third by profile and best by TM-score has rank 1 and profile rank
      // 3.
      rows.back().rank = static_cast<uint32_t>(rows.size());
      if (options.statistics) setStatistics(s.background, m, &rows.back());
    }
    s = QueryState();
    // A plain counter, and q + 1 is reported as the number done: both rely on queries completing
    // one at a time and in order.
    rowsWritten += rows.size();
    // A missing callback counts as a wish to go on; a false from it is passed to the pipeline.
    const bool go = !callbacks.rows || callbacks.rows(q, rows);
    if (callbacks.progress) callbacks.progress(q + 1, queries.size(), rowsWritten);
    return go;
  };
  const bool done = runQueryPipeline(queries.size(), threads, window, stage);
  if (options.statistics) counts.report(callbacks, queries.size(), m, method);
  return done;
}

namespace {

// A refined pair of the all-against-all search, from its lower chain, with
// the count of queries that still need it.
struct SharedPair {
  // The atomic member makes this type impossible to copy or move, which is why the pairs live in
  // an array of fixed size rather than a vector that grows.
  Refined refined;
  std::atomic<uint32_t> uses{0};
};

// Scores of every pair of the upper triangle for one method, both halves
// filled: row i (slice B) against every j > i (slice A), as the all-pairs
// fast path scores them.
std::vector<float> triangleScores(const SearchSet& set, size_t mi, const KernelSet& kernels, unsigned threads) {
  const uint32_t n = set.size();
  const ProfileMethod& pm = *set.methods[mi];
  std::vector<uint32_t> byLength(n);
  for (uint32_t k = 0; k < n; ++k) byLength[k] = k;
  std::stable_sort(byLength.begin(), byLength.end(),
                   [&](uint32_t x, uint32_t y) { return set.entries[x].length < set.entries[y].length; });
  // The product is computed in size_t because 32 bits overflow from 65536 chains on. The diagonal
  // is never scored and stays 0.
  std::vector<float> scores(static_cast<size_t>(n) * n, 0.0f);
  struct Context {
    const SearchSet* set;
    size_t mi;
    const ProfileMethod* pm;
    const KernelSet* kernels;
    const std::vector<uint32_t>* byLength;
    std::vector<float>* scores;
  } context{&set, mi, &pm, &kernels, &byLength, &scores};
  parallelFor(
      n, threads,
      [](void* c, uint32_t i) {
        const Context& x = *static_cast<Context*>(c);
        // This callback is given no worker number, so the scratch belongs to the thread instead.
        thread_local LaneScratch lanes;
        const uint32_t n = x.set->size();
        std::vector<uint32_t> partners;
        std::vector<const float*> slices;
        std::vector<uint32_t> lengths;
        // Walking byLength keeps the partners in order of length while e > i takes each pair once.
        // The last chain has no partners, so its count is 0.
        for (uint32_t e : *x.byLength)
          if (e > i) {
            partners.push_back(e);
            slices.push_back(x.set->profiles[x.mi][e]);
            lengths.push_back(x.set->entries[e].length);
          }
        std::vector<float> row(partners.size());
        scoreSlices(*x.kernels, x.pm->dim, pairMethodOf(*x.pm), x.set->profiles[x.mi][i], x.set->entries[i].length,
                    slices.data(), lengths.data(), static_cast<uint32_t>(partners.size()), row.data(), lanes);
        float* s = x.scores->data();
        for (size_t k = 0; k < partners.size(); ++k) {
          const uint32_t j = partners[k];
          // Row i alone writes cells (i, j) and (j, i) for j > i, so the parallel rows never touch
          // the same cell.
          s[static_cast<size_t>(i) * n + j] = row[k];
          s[static_cast<size_t>(j) * n + i] = row[k];
        }
      },
      &context);
  return scores;
}

// The same key for both orders: chains 7 and 3 give 3 in the upper half and 7 in the lower. Sorted
// keys therefore run by lower chain, then by higher.
uint64_t pairKey(uint32_t a, uint32_t b) { return a < b ? (uint64_t{a} << 32 | b) : (uint64_t{b} << 32 | a); }

}  // namespace

// Takes n * n floats per method for the score matrices, so memory grows with the square of the
// set. Each pair has one shared result and one owner, the query whose pipeline items refine it,
// and the details are dropped once the last query using them has been written.
bool searchAllAgainstAll(const SearchSet& set, const SearchOptions& options, const SearchCallbacks& callbacks) {
  const unsigned threads = threadsOf(options);
  const unsigned window = windowOf(options, threads);
  const KernelSet& kernels = bestKernels();
  const uint32_t n = set.size();
  const ProfileMethod& method = *set.methods[0];
  // Shows the count at 0 before the scoring of all pairs, during which no query completes.
  if (callbacks.progress) callbacks.progress(0, n, 0);

  std::vector<std::vector<float>> matrices;
  for (size_t mi = 0; mi < set.methods.size(); ++mi) matrices.push_back(triangleScores(set, mi, kernels, threads));
  const std::vector<RefineChain> prepared = preparedChains(set, threads);
  const std::vector<SecondaryComposition> compositions = compositionsOf(set);
  const bool withComposition = options.composition && !compositions.empty();
  std::vector<ScoreBackground> backgrounds;
  BackgroundCounts counts;
  if (options.statistics) {
    std::vector<uint32_t> lengths;
    for (const SearchEntry& e : set.entries) lengths.push_back(e.length);
    backgrounds = firstStageBackgrounds(matrices[0], lengths, method, threads);
    for (const ScoreBackground& b : backgrounds) counts.add(b);
  }
  std::vector<std::vector<uint32_t>> candidates(n);
  for (uint32_t q = 0; q < n; ++q) {
    std::vector<const float*> rows;
    for (const std::vector<float>& scores : matrices) rows.push_back(scores.data() + static_cast<size_t>(q) * n);
    // The query is itself one of the entries here, so its own index goes where searchTargets
    // passes kNoTarget.
    candidates[q] = withComposition ? selectCandidates(rows, n, q, options.topK, compositions.data(), compositions[q])
                                    : selectCandidates(rows, n, q, options.topK);
  }

  // Every unordered pair once; the hits of each query; the first query that
  // needs a pair refines it.
  std::vector<uint64_t> keys;
  for (uint32_t q = 0; q < n; ++q)
    for (uint32_t t : candidates[q]) keys.push_back(pairKey(q, t));
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  // Valid only for pairs in keys: for another one the search would give the place where it
  // belongs, not a failure.
  auto indexOf = [&](uint32_t a, uint32_t b) {
    return static_cast<size_t>(std::lower_bound(keys.begin(), keys.end(), pairKey(a, b)) - keys.begin());
  };
  // candidates stays as it is beside this copy, since the profile rank of a row is looked up in it
  // later.
  std::vector<std::vector<uint32_t>> hits = candidates;
  // If chain 2 picks chain 5 but 5 does not pick 2, the pair is now a hit of both. A chain can so
  // get more than topK hits, listed by index instead of by profile score.
  if (options.bothWays) {
    for (std::vector<uint32_t>& row : hits) row.clear();
    for (uint64_t key : keys) {
      const uint32_t a = static_cast<uint32_t>(key >> 32), b = static_cast<uint32_t>(key);
      hits[a].push_back(b);
      hits[b].push_back(a);
    }
  }
  std::unique_ptr<SharedPair[]> shared(new SharedPair[keys.size()]);
  std::vector<uint32_t> owner(keys.size(), UINT32_MAX);
  for (uint32_t q = 0; q < n; ++q)
    for (uint32_t t : hits[q]) {
      const size_t p = indexOf(q, t);
      // The lowest query using the pair owns it. As queries complete in order, the result is ready
      // when a higher one needs it.
      owner[p] = std::min(owner[p], q);
      // Ends at 1 or 2, one for each chain that lists the pair. Writing a query's rows counts it
      // down again.
      ++shared[p].uses;
    }
  std::vector<std::vector<size_t>> owned(n);
  // Every key came from some query's candidates and so has a user, which makes each owner a valid
  // index here.
  for (size_t p = 0; p < keys.size(); ++p) owned[owner[p]].push_back(p);

  std::vector<WorkerScratch> scratch(threads);
  OnceWarner warner(n, callbacks);
  uint64_t rowsWritten = 0;

  // Refines pair p with options into *out (keep: with its alignment details).
  auto refineKey = [&](size_t p, const RefineOptions& refineOptions, bool keep, RefineScratch& scratch,
                       StructureChain& spare, Refined* out) {
    const uint32_t lo = static_cast<uint32_t>(keys[p] >> 32), hi = static_cast<uint32_t>(keys[p]);
    std::string reason;
    // The pair may need two chains read at once, so the lower one has its own buffer beside the
    // worker's spare.
    StructureChain spareLo;
    const StructureChain* a = chainFor(set, lo, &spareLo, &reason);
    if (!a) {
      warner.warn(lo, reason + "; not refined");
      return;
    }
    const StructureChain* b = chainFor(set, hi, &spare, &reason);
    if (!b) {
      warner.warn(hi, reason + "; not refined");
      return;
    }
    RefineChain ownA, ownB;
    if (prepared.empty()) {
      ownA = prepareRefineChain(a->points.data(), static_cast<uint32_t>(a->points.size()));
      ownB = prepareRefineChain(b->points.data(), static_cast<uint32_t>(b->points.size()));
    }
    // The lower chain always goes in as the query, so tmByFirst belongs to it. The swapped flag in
    // emit, q > t, rests on this order.
    storeRefinement(refineQueryTarget(prepared.empty() ? ownA : prepared[lo], prepared.empty() ? ownB : prepared[hi],
                                      keep, refineOptions, scratch),
                    keep, out);
    if (out->details && !set.holdsChains()) {
      out->details->first = withoutPoints(a == &spareLo ? std::move(spareLo) : *a);
      out->details->second = withoutPoints(b == &spare ? std::move(spare) : *b);
    }
  };

  // The cascade's first pass: every pair refined quickly (scores alone), then
  // the pairs among either chain's best fullTop by it are marked for the
  // full refinement; without alignments the others keep the quick result,
  // with them they are refined quickly again (the same bits) in the
  // pipeline.
  const bool cascade = cascadeRuns(options.fullTop, std::min(options.topK, n > 0 ? n - 1 : 0));
  // Without the cascade every pair stays marked and gets the full refinement.
  std::vector<uint8_t> full(keys.size(), 1);
  if (cascade) {
    struct QuickContext {
      decltype(refineKey)* refine;
      const RefineOptions* quick;
      SharedPair* shared;
    } context{&refineKey, &options.quick, shared.get()};
    parallelFor(
        static_cast<uint32_t>(keys.size()), threads,
        [](void* c, uint32_t p) {
          const QuickContext& x = *static_cast<QuickContext*>(c);
          thread_local RefineScratch scratch;
          thread_local StructureChain spare;
          (*x.refine)(p, *x.quick, false, scratch, spare, &x.shared[p].refined);
        },
        &context);
    std::fill(full.begin(), full.end(), 0);
    std::vector<double> quick;
    for (uint32_t q = 0; q < n; ++q) {
      quick.clear();
      for (uint32_t t : hits[q]) {
        const Refined& r = shared[indexOf(q, t)].refined;
        // The TM-score by the query's length: the first chain's when the query is the lower one,
        // else the second's.
        const double byQuery = q < t ? r.tmByFirst : r.tmBySecond;
        quick.push_back(!r.refined ? NAN : options.ranking == HitRanking::Query ? byQuery
                                                                                 : (r.tmByFirst + r.tmBySecond) / 2.0);
      }
      // The mark sits on the pair, so a place among the best of either chain is enough: if (3, 7)
      // is chosen for 7 only, chain 3 sees the full result too.
      for (uint32_t k : bestQuickHits(quick.data(), hits[q].data(), static_cast<uint32_t>(quick.size()),
                                      options.fullTop))
        full[indexOf(q, hits[q][k])] = 1;
    }
  }

  PipelineStage stage;
  // Queries whose pairs all belong to lower queries have no items, but their rows are still
  // written on completion.
  stage.open = [&](uint32_t q) -> uint32_t { return static_cast<uint32_t>(owned[q].size()); };
  stage.item = [&](uint32_t q, uint32_t, uint32_t item, unsigned worker) {
    WorkerScratch& w = scratch[worker];
    const size_t p = owned[q][item];
    if (!full[p] && !options.keepAlignments) return;  // the quick result stands
    refineKey(p, full[p] ? options.refine : options.quick, options.keepAlignments, w.refine, w.spare,
              &shared[p].refined);
  };
  // One phase is enough, as the scores and candidates of all queries are known before the pipeline
  // starts.
  stage.phaseDone = [&](uint32_t, uint32_t) -> int64_t { return -1; };
  // The excess needs every pair's score first: rows are then written after
  // the refinement, with the backgrounds.
  const bool deferred = options.ranking == HitRanking::Excess;
  std::vector<double> tmBackground;
  // Builds and sends the rows of one query. It must run once per query and in order, because it
  // counts down the uses of the pairs and reports q + 1 as done.
  auto emit = [&](uint32_t q) {
    std::vector<PairView> views;
    views.reserve(hits[q].size());
    std::vector<size_t> pairOf;
    for (uint32_t t : hits[q]) {
      const size_t p = indexOf(q, t);
      pairOf.push_back(p);
      views.push_back(PairView{&shared[p].refined, q > t});
    }
    const std::vector<uint32_t>& top = candidates[q];
    const double* back = deferred ? tmBackground.data() : nullptr;
    std::vector<HitRow> rows;
    for (size_t k : rankOrder(views, hits[q], options, back)) {
      const uint32_t t = hits[q][k];
      const RefinedDetails* d = shared[pairOf[k]].refined.details.get();
      // The details store the lower chain as first, so which of the two is the query depends on
      // the order of q and t. Without chains in the set and without details there are no letters
      // to show.
      const StructureChain* query = set.holdsChains() ? &set.chains[q] : !d ? nullptr : q < t ? &d->first : &d->second;
      const StructureChain* target = set.holdsChains() ? &set.chains[t] : !d ? nullptr : q < t ? &d->second : &d->first;
      // With bothWays a hit may come from the other chain's candidates alone; it is then not found
      // here and gets profile rank 0.
      const auto rank = std::find(top.begin(), top.end(), t);
      const uint32_t profileRank = rank == top.end() ? 0 : static_cast<uint32_t>(rank - top.begin() + 1);
      rows.push_back(hitRow(set, q, set, t, matrices[0][static_cast<size_t>(q) * n + t], profileRank, views[k], query,
                            target, options.keepAlignments, back));
      rows.back().rank = static_cast<uint32_t>(rows.size());
      if (options.statistics) setStatistics(backgrounds[q], n > 0 ? n - 1 : 0, &rows.back());
    }
    // Pairs no later query needs are released.
    for (size_t p : pairOf)
      if (--shared[p].uses == 0) shared[p].refined.details.reset();
    rowsWritten += rows.size();
    const bool go = !callbacks.rows || callbacks.rows(q, rows);
    if (callbacks.progress) callbacks.progress(q + 1, n, rowsWritten);
    return go;
  };
  // When deferred this only lets the pipeline go on. All pairs then keep their details until the
  // rows are written below.
  stage.complete = [&](uint32_t q) { return deferred || emit(q); };
  bool done = runQueryPipeline(n, threads, window, stage);
  if (done && deferred) {
    // Pairs that were not refined stay NAN, which tmBackgrounds leaves out.
    std::vector<double> means(keys.size(), NAN);
    for (size_t p = 0; p < keys.size(); ++p)
      if (shared[p].refined.refined) means[p] = (shared[p].refined.tmByFirst + shared[p].refined.tmBySecond) / 2.0;
    tmBackground = tmBackgrounds(n, keys, means);
    // Rows now go out query by query on this thread, and a false from the callback ends the loop
    // and becomes the result.
    for (uint32_t q = 0; q < n && done; ++q) done = emit(q);
  }
  if (options.statistics) counts.report(callbacks, n, n > 0 ? n - 1 : 0, method);
  return done;
}
