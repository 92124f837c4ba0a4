#include "two_stage.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "all_pairs_fast.h"
#include "profile_start.h"

void parallelFor(uint32_t count, unsigned threads, void (*body)(void*, uint32_t), void* context) {
  if (threads == 0) threads = std::thread::hardware_concurrency();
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

template <class F>
void forEach(uint32_t count, unsigned threads, F& f) {
  parallelFor(
      count, threads, [](void* c, uint32_t k) { (*static_cast<F*>(c))(k); }, &f);
}


}  // namespace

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
    offsets[k] = static_cast<uint32_t>(values.size());
    lengths[k] = static_cast<uint32_t>(chains[k].size());
    values.insert(values.end(), profiles[k].begin(), profiles[k].end());
  }
  std::vector<float> scores(static_cast<size_t>(n) * n, 0.0f);
  ProfileSet set{method.dim, values.data(), lengths.data(), offsets.data(), n};
  RowOutput output;
  // Row i holds the pairs (i, j > i); each row fills its own cells only.
  output.format = [&](const float* row, uint32_t count, std::string&) {
    const uint32_t i = n - 1 - count;
    for (uint32_t c = 0; c < count; ++c) {
      const uint32_t j = i + 1 + c;
      const float s = row[c];
      scores[static_cast<size_t>(i) * n + j] = s;
      scores[static_cast<size_t>(j) * n + i] = s;
    }
  };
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
    auto better = [row](uint32_t x, uint32_t y) { return row[x] > row[y] || (row[x] == row[y] && x < y); };
    const uint32_t keep = std::min<uint32_t>(k, static_cast<uint32_t>(order.size()));
    std::partial_sort(order.begin(), order.begin() + keep, order.end(), better);
    out[q].assign(order.begin(), order.begin() + keep);
  }
  return out;
}

std::vector<std::vector<uint32_t>> topTargetsFused(const std::vector<float>& first, const std::vector<float>& second,
                                                   uint32_t n, uint32_t k) {
  const std::vector<std::vector<uint32_t>> a = topTargets(first, n, n), b = topTargets(second, n, n);
  std::vector<std::vector<uint32_t>> out(n);
  std::vector<uint32_t> ra(n), rb(n), order;
  for (uint32_t q = 0; q < n; ++q) {
    for (uint32_t r = 0; r < a[q].size(); ++r) ra[a[q][r]] = r;
    for (uint32_t r = 0; r < b[q].size(); ++r) rb[b[q][r]] = r;
    order = a[q];
    auto better = [&](uint32_t x, uint32_t y) {
      const uint32_t bx = std::min(ra[x], rb[x]), by = std::min(ra[y], rb[y]);
      if (bx != by) return bx < by;
      const uint32_t wx = std::max(ra[x], rb[x]), wy = std::max(ra[y], rb[y]);
      if (wx != wy) return wx < wy;
      return x < y;
    };
    const uint32_t keep = std::min<uint32_t>(k, static_cast<uint32_t>(order.size()));
    std::partial_sort(order.begin(), order.begin() + keep, order.end(), better);
    out[q].assign(order.begin(), order.begin() + keep);
  }
  return out;
}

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

std::vector<std::vector<Hit>> twoStageSearch(const std::vector<std::vector<_point>>& chains,
                                             const TwoStageOptions& o) {
  const uint32_t n = static_cast<uint32_t>(chains.size());
  const ProfileMethod& method = *o.method;
  const std::vector<float> scores = profileScores(chains, method, o.threads);
  const std::vector<std::vector<uint32_t>> top =
      o.second ? topTargetsFused(scores, profileScores(chains, *o.second, o.threads), n, o.topK)
               : topTargets(scores, n, o.topK);

  // Every unordered pair once, lower index first.
  std::vector<uint64_t> pairs;
  for (uint32_t q = 0; q < n; ++q)
    for (uint32_t t : top[q]) pairs.push_back(q < t ? (uint64_t{q} << 32 | t) : (uint64_t{t} << 32 | q));
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());

  std::vector<ChainCoords> coords(n);
  std::vector<std::vector<float>> profiles(n);
  auto prepare = [&](uint32_t k) {
    const uint32_t len = static_cast<uint32_t>(chains[k].size());
    coords[k] = chainCoords(chains[k].data(), len);
    profiles[k] = methodProfile(method, chains[k].data(), len);
  };
  forEach(n, o.threads, prepare);

  struct Refined {
    double tmA, tmB, rmsd;
    uint32_t aligned;
  };
  std::vector<Refined> refined(pairs.size());
  auto refineOne = [&](uint32_t k) {
    thread_local RefineScratch s;
    const uint32_t a = static_cast<uint32_t>(pairs[k] >> 32), b = static_cast<uint32_t>(pairs[k]);
    std::vector<Alignment> starts;
    starts.push_back(profileAlignment(method, profiles[a].data(), coords[a].size(), profiles[b].data(),
                                      coords[b].size()));
    const RefineResult r = refinePair(coords[a], coords[b], starts, o.refine, s);
    refined[k] = {r.tmByA, r.tmByB, r.rmsd, r.alignedLength};
  };
  forEach(static_cast<uint32_t>(pairs.size()), o.threads, refineOne);

  // Targets of each query: its top K, with bothWays every refined pair it is in.
  std::vector<std::vector<uint32_t>> targets = top;
  if (o.bothWays) {
    for (std::vector<uint32_t>& row : targets) row.clear();
    for (uint64_t key : pairs) {
      const uint32_t a = static_cast<uint32_t>(key >> 32), b = static_cast<uint32_t>(key);
      targets[a].push_back(b);
      targets[b].push_back(a);
    }
  }

  std::vector<std::vector<Hit>> hits(n);
  for (uint32_t q = 0; q < n; ++q) {
    for (uint32_t t : targets[q]) {
      const uint64_t key = q < t ? (uint64_t{q} << 32 | t) : (uint64_t{t} << 32 | q);
      const Refined& r = refined[std::lower_bound(pairs.begin(), pairs.end(), key) - pairs.begin()];
      Hit h;
      h.query = q;
      h.target = t;
      h.tmByQuery = q < t ? r.tmA : r.tmB;
      h.tmByTarget = q < t ? r.tmB : r.tmA;
      h.rmsd = r.rmsd;
      h.alignedLength = r.aligned;
      h.profileScore = scores[static_cast<size_t>(q) * n + t];
      hits[q].push_back(h);
    }
    const bool byMean = o.ranking == HitRanking::Mean;
    std::sort(hits[q].begin(), hits[q].end(), [byMean](const Hit& x, const Hit& y) {
      const double sx = byMean ? x.tmMean() : x.tmByQuery, sy = byMean ? y.tmMean() : y.tmByQuery;
      return sx > sy || (sx == sy && x.target < y.target);
    });
  }
  return hits;
}
