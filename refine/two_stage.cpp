/*
 * Ranks, for each chain, the other chains by structural similarity in two stages. Profile scores
 * of all pairs pick a short candidate list per query, and the union of those lists is then
 * refined, each unordered pair once. When the cascade runs, a quick refinement covers all these
 * pairs and the full one repeats just the best of each query. Backgrounds per chain come from the
 * refined scores, so they are computed after refinement and before the hits are ranked. Parallel
 * steps share their vectors without locks, because each task writes its own elements.
 */
#include "two_stage.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "all_pairs_fast.h"
#include "first_stage.h"
#include "profile_start.h"
#include "refine_chains.h"

double rankingScore(const Hit& h, HitRanking ranking) {
  switch (ranking) {
    case HitRanking::Excess: return h.tmExcess();
    case HitRanking::Mean: return h.tmMean();
    case HitRanking::Query: return h.tmByQuery;
  }
  // Reached only when ranking holds a value outside the three cases; the mean is then the
  // fallback.
  return h.tmMean();
}

// Threads draw the next index from a shared counter, so uneven tasks balance themselves and each
// index runs once, in no fixed order. The calling thread works too, hence the pool starts at t =
// 1. With count 0 no thread starts and body is not called. All threads are joined before
// returning, so context may live on the caller's stack.
void parallelFor(uint32_t count, unsigned threads, void (*body)(void*, uint32_t), void* context) {
  if (threads == 0) threads = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the number is unknown.
  if (threads == 0) threads = 1;
  if (threads > count) threads = count;
  std::atomic<uint32_t> next{0};
  auto work = [&]() {
    for (uint32_t k = next++; k < count; k = next++) body(context, k);
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
}

namespace {

// Passes any callable through the plain function pointer of parallelFor: the captureless lambda
// turns the context back into F. The one f is called from several threads at once, so it must not
// change shared state without care for that.
template <class F>
void forEach(uint32_t count, unsigned threads, F& f) {
  parallelFor(
      count, threads, [](void* c, uint32_t k) { (*static_cast<F*>(c))(k); }, &f);
}


}  // namespace

// Builds the profiles in parallel, joins them into one flat array and fills a symmetric n by n
// matrix. The diagonal stays 0, which is a filler and not a score, so readers of a row must leave
// out the chain itself.
std::vector<float> profileScores(const std::vector<std::vector<_point>>& chains, const ProfileMethod& method,
                                 unsigned threads) {
  const uint32_t n = static_cast<uint32_t>(chains.size());
  std::vector<std::vector<float>> profiles(n);
  auto build = [&](uint32_t k) {
    profiles[k] = methodProfile(method, chains[k].data(), static_cast<uint32_t>(chains[k].size()));
  };
  forEach(n, threads, build);
  std::vector<float> values;
  std::vector<uint32_t> lengths(n), offsets(n);
  for (uint32_t k = 0; k < n; ++k) {
    // The offset is taken before the profile is appended, so it counts the floats that precede
    // chain k.
    offsets[k] = static_cast<uint32_t>(values.size());
    lengths[k] = static_cast<uint32_t>(chains[k].size());
    values.insert(values.end(), profiles[k].begin(), profiles[k].end());
  }
  std::vector<float> scores(static_cast<size_t>(n) * n, 0.0f);
  ProfileSet set{method.dim, values.data(), lengths.data(), offsets.data(), n};
  RowOutput output;
  // Row i holds the pairs (i, j > i); each row fills its own cells only.
  output.format = [&](const float* row, uint32_t count, std::string&) {
    // The row index follows from the row's length: with n = 5, a row of 3 scores is i = 1 and
    // covers j = 2, 3, 4.
    const uint32_t i = n - 1 - count;
    for (uint32_t c = 0; c < count; ++c) {
      const uint32_t j = i + 1 + c;
      const float s = row[c];
      scores[static_cast<size_t>(i) * n + j] = s;
      scores[static_cast<size_t>(j) * n + i] = s;
    }
  };
  // The scores were already stored by format, so there is nothing to write and success is
  // reported.
  output.write = [](const std::string&) { return true; };
  AllPairsOptions options;
  options.threads = threads;
  scoreAllPairsFast(set, method.local ? PairMethod::Local : PairMethod::Global, output, options);
  return scores;
}

std::vector<std::vector<uint32_t>> topTargets(const std::vector<float>& scores, uint32_t n, uint32_t k) {
  std::vector<std::vector<uint32_t>> out(n);
  std::vector<uint32_t> order;
  for (uint32_t q = 0; q < n; ++q) {
    order.clear();
    for (uint32_t t = 0; t < n; ++t)
      if (t != q) order.push_back(t);
    const float* row = scores.data() + static_cast<size_t>(q) * n;
    // Equal scores fall back to the lower index, which makes the order independent of how
    // partial_sort moves elements.
    auto better = [row](uint32_t x, uint32_t y) { return row[x] > row[y] || (row[x] == row[y] && x < y); };
    // A query has at most n - 1 targets, so a larger k is cut down to that.
    const uint32_t keep = std::min<uint32_t>(k, static_cast<uint32_t>(order.size()));
    std::partial_sort(order.begin(), order.begin() + keep, order.end(), better);
    out[q].assign(order.begin(), order.begin() + keep);
  }
  return out;
}

// Fits one background per query from its row of the score matrix and the lengths of the same
// targets. The two lists are filled together so that entry x of both belongs to one target; the
// query's own diagonal 0 is left out.
std::vector<ScoreBackground> firstStageBackgrounds(const std::vector<float>& scores,
                                                   const std::vector<uint32_t>& lengths,
                                                   const ProfileMethod& method, unsigned threads) {
  const uint32_t n = static_cast<uint32_t>(lengths.size());
  std::vector<ScoreBackground> backgrounds(n);
  BackgroundOptions options;
  options.method = method.option;
  auto fit = [&](uint32_t q) {
    std::vector<float> row;
    std::vector<uint32_t> others;
    row.reserve(n);
    others.reserve(n);
    for (uint32_t t = 0; t < n; ++t)
      if (t != q) {
        row.push_back(scores[static_cast<size_t>(q) * n + t]);
        others.push_back(lengths[t]);
      }
    backgrounds[q] = fitScoreBackground(row, others, lengths[q], options);
  };
  forEach(n, threads, fit);
  return backgrounds;
}

// The method pointer must not be null; second may be null, and then no second matrix is computed.
std::vector<std::vector<Hit>> twoStageSearch(const std::vector<std::vector<_point>>& chains,
                                             const TwoStageOptions& o) {
  const uint32_t n = static_cast<uint32_t>(chains.size());
  const ProfileMethod& method = *o.method;
  const std::vector<float> scores = profileScores(chains, method, o.threads);
  const std::vector<float> second = o.second ? profileScores(chains, *o.second, o.threads) : std::vector<float>();

  std::vector<RefineChain> prepared(n);
  auto prepare = [&](uint32_t k) {
    prepared[k] = prepareRefineChain(chains[k].data(), static_cast<uint32_t>(chains[k].size()));
  };
  forEach(n, o.threads, prepare);
  std::vector<SecondaryComposition> compositions(n);
  for (uint32_t k = 0; k < n; ++k) compositions[k] = secondaryComposition(prepared[k].secondary);

  std::vector<std::vector<uint32_t>> top(n);
  auto choose = [&](uint32_t q) {
    CandidateRow row;
    row.first = scores.data() + static_cast<size_t>(q) * n;
    row.second = o.second ? second.data() + static_cast<size_t>(q) * n : nullptr;
    row.targets = n;
    row.self = q;
    row.query = compositions[q];
    row.compositions = o.composition ? compositions.data() : nullptr;
    top[q] = chooseCandidates(row, o.topK);
  };
  forEach(n, o.threads, choose);

  // Every unordered pair once, lower index first.
  std::vector<uint64_t> pairs;
  // The lower index sits in the high 32 bits, so query 5 with target 2 and query 2 with target 5
  // give the same key. Sorting then brings duplicates together for unique, and also allows the
  // binary search in pairIndex.
  for (uint32_t q = 0; q < n; ++q)
    for (uint32_t t : top[q]) pairs.push_back(q < t ? (uint64_t{q} << 32 | t) : (uint64_t{t} << 32 | q));
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());

  // tmA belongs to the lower-indexed chain of the pair and tmB to the higher one, whichever of
  // them is the query.
  struct Refined {
    double tmA, tmB, rmsd;
    uint32_t aligned;
  };
  // Valid only for a pair that is in the list: for another one lower_bound gives a neighbour's
  // position or the end. The callers take q and t from targets, whose entries all come from pairs.
  auto pairIndex = [&](uint32_t q, uint32_t t) {
    const uint64_t key = q < t ? (uint64_t{q} << 32 | t) : (uint64_t{t} << 32 | q);
    return static_cast<uint32_t>(std::lower_bound(pairs.begin(), pairs.end(), key) - pairs.begin());
  };

  // Targets of each query: its top K, with bothWays every refined pair it is in.
  std::vector<std::vector<uint32_t>> targets = top;
  // A pair chosen by just one side now counts for both, so a list may grow beyond topK. The pairs
  // are unique, so no target appears twice.
  if (o.bothWays) {
    for (std::vector<uint32_t>& row : targets) row.clear();
    for (uint64_t key : pairs) {
      const uint32_t a = static_cast<uint32_t>(key >> 32), b = static_cast<uint32_t>(key);
      targets[a].push_back(b);
      targets[b].push_back(a);
    }
  }

  std::vector<Refined> refined(pairs.size());
  auto refineWith = [&](const RefineOptions& options, uint32_t k) {
    // One scratch per thread, reused from pair to pair, so concurrent refinements do not share
    // buffers.
    thread_local RefineScratch s;
    const uint32_t a = static_cast<uint32_t>(pairs[k] >> 32), b = static_cast<uint32_t>(pairs[k]);
    const RefineResult r = refinePair(prepared[a], prepared[b], options, s);
    return Refined{r.tmByA, r.tmByB, r.rmsd, r.alignedLength};
  };
  // The list length is capped at n - 1, and n = 0 is handled apart because the unsigned
  // subtraction would wrap.
  if (!cascadeRuns(o.fullTop, std::min(o.topK, n > 0 ? n - 1 : 0))) {
    auto refineOne = [&](uint32_t k) { refined[k] = refineWith(o.refine, k); };
    forEach(static_cast<uint32_t>(pairs.size()), o.threads, refineOne);
  } else {
    auto quickOne = [&](uint32_t k) { refined[k] = refineWith(o.quick, k); };
    forEach(static_cast<uint32_t>(pairs.size()), o.threads, quickOne);
    // Two queries may pick the same pair; a flag per pair keeps it from being refined twice.
    std::vector<uint8_t> full(pairs.size(), 0);
    std::vector<double> quick;
    for (uint32_t q = 0; q < n; ++q) {
      quick.clear();
      for (uint32_t t : targets[q]) {
        const Refined& r = refined[pairIndex(q, t)];
        const double byQuery = q < t ? r.tmA : r.tmB;
        // Rankings other than Query use the mean here, since the backgrounds do not exist yet.
        quick.push_back(o.ranking == HitRanking::Query ? byQuery : (r.tmA + r.tmB) / 2.0);
      }
      for (uint32_t k : bestQuickHits(quick.data(), targets[q].data(), static_cast<uint32_t>(quick.size()), o.fullTop))
        full[pairIndex(q, targets[q][k])] = 1;
    }
    std::vector<uint32_t> again;
    for (uint32_t k = 0; k < pairs.size(); ++k)
      if (full[k]) again.push_back(k);
    // Overwrites the quick result in place; pairs without a flag keep theirs.
    auto fullOne = [&](uint32_t k) { refined[again[k]] = refineWith(o.refine, again[k]); };
    forEach(static_cast<uint32_t>(again.size()), o.threads, fullOne);
  }

  // Each chain's background: the mean of the lowest 80 % of the tmMean of
  // the refined pairs it is in.
  std::vector<std::vector<double>> means(n);
  for (uint32_t k = 0; k < pairs.size(); ++k) {
    const uint32_t a = static_cast<uint32_t>(pairs[k] >> 32), b = static_cast<uint32_t>(pairs[k]);
    const double m = (refined[k].tmA + refined[k].tmB) / 2.0;
    means[a].push_back(m);
    means[b].push_back(m);
  }
  std::vector<double> background(n, 0.0);
  for (uint32_t c = 0; c < n; ++c) {
    std::vector<double>& v = means[c];
    if (v.empty()) continue;
    std::sort(v.begin(), v.end());
    // Integer division rounds down: 12 values keep 9, and a single value would keep 0, hence the
    // minimum of 1. A chain without pairs was skipped and keeps background 0.
    const size_t low = std::max<size_t>(1, v.size() * 4 / 5);
    double total = 0.0;
    for (size_t k = 0; k < low; ++k) total += v[k];
    background[c] = total / static_cast<double>(low);
  }

  std::vector<std::vector<Hit>> hits(n);
  for (uint32_t q = 0; q < n; ++q) {
    for (uint32_t t : targets[q]) {
      const Refined& r = refined[pairIndex(q, t)];
      Hit h;
      h.query = q;
      h.target = t;
      // For query 5 and target 2 the lower index is the target, so the query's score is tmB.
      h.tmByQuery = q < t ? r.tmA : r.tmB;
      h.tmByTarget = q < t ? r.tmB : r.tmA;
      h.rmsd = r.rmsd;
      h.alignedLength = r.aligned;
      h.profileScore = scores[static_cast<size_t>(q) * n + t];
      // The background is the target's, not the query's, so it can differ between hits of one list
      // and change their order.
      h.background = background[t];
      hits[q].push_back(h);
    }
    // Ties go to the lower target index, so the result does not depend on thread timing or the
    // sort.
    std::sort(hits[q].begin(), hits[q].end(), [&](const Hit& x, const Hit& y) {
      const double sx = rankingScore(x, o.ranking), sy = rankingScore(y, o.ranking);
      return sx > sy || (sx == sy && x.target < y.target);
    });
  }
  return hits;
}
