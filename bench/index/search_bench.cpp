// The prefilter against the exhaustive search, side by side, on one daemon
// serving a decoy database with its index (bench/index/run starts it):
//   search_bench PORT DB SCOP40_DIR LOOKUP [options]
//     --scop N        SCOP40 queries (of the folds the letters were not fitted on; default all)
//     --generated N   generated queries: N/2 noisy copies of database decoys, N/2 new 300-residue decoys (default 40)
//     --depth K       hits asked for, also the two-stage depth (default 200)
//     --refine        the two-stage sensitivity of the SCOP40 queries (refines every hit)
//     --batch         also one batch of all generated queries against them one by one
// Every query is searched both ways (which goes first alternates); the
// report gives the recall of the exhaustive top 10 above the family median,
// round trips, candidates scored and, with --refine, SCOP40 sensitivity.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "batch_exchange.h"
#include "bench_queries.h"
#include "daemon_connection.h"
#include "methods.h"
#include "profile_start.h"
#include "refine_pair.h"

namespace {

using Clock = std::chrono::steady_clock;

// The normalised score above which a hit counts: the median of same-family
// SCOP40 pairs with -sw2 (docs/results.md).
constexpr float kFamilyMedian = 0.223f;

// The outcome of one query searched one way. The time is the round trip seen by this client, not
// the time the daemon spent on the search.
struct Searched {
  std::vector<qel::_query_result> hits;
  uint32_t scored = 0;
  double seconds = 0;
};

// Sends a batch of one chain, so exactly the first part of the answer is read. The request holds a
// pointer to the caller's chain, which must stay alive until the call returns. On failure the
// message is printed and out keeps its former content.
bool search(const std::string& port, const std::vector<_point>& chain, bool prefilter, uint32_t depth, Searched* out) {
  BatchRequest request;
  request.resultCount = depth;
  request.prefilter = prefilter;
  request.chains = {&chain};
  std::vector<qel::BatchHits> parts;
  std::string error;
  const Clock::time_point start = Clock::now();
  if (!searchDaemonBatch("127.0.0.1", port, 600, request, &parts, &error)) {
    std::fprintf(stderr, "search_bench: %s\n", error.c_str());
    return false;
  }
  out->seconds = std::chrono::duration<double>(Clock::now() - start).count();
  out->hits = parts.front().hits;
  out->scored = parts.front().scored;
  return true;
}

// Divides out the lengths so that scores of different pairs can share one threshold. A raw score
// of 30 between chains of 101 and 145 residues gives 30 / sqrt(100 * 144) = 0.25, above the family
// median. A chain shorter than 2 gives 0, which avoids a zero divisor.
float normalised(float raw, uint32_t a, uint32_t b) {
  if (a < 2 || b < 2) return 0.0f;
  return raw / std::sqrt(float(a - 1) * float(b - 1));
}

// Takes its argument by value because it sorts it; callers keep their order. An even count gives
// the mean of the two middle values, and an empty list gives NAN.
double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Processor seconds the daemon whose lock file is lockPath has used (-1 when unknown).
double daemonSeconds(const std::string& lockPath) {
  // The first number in the lock file is taken as the process id.
  std::ifstream lock(lockPath);
  long pid = 0;
  if (!(lock >> pid) || pid <= 0) return -1;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The second field of the stat line is the command name in brackets, and it may itself contain
  // spaces or brackets. Searching for the last closing bracket finds its true end; the text two
  // characters on begins with field 3.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  // Counting starts at 3 to match the numbering of the proc manual, where fields 14 and 15 are the
  // user and system time in clock ticks. Time of child processes is in later fields and is not
  // added.
  for (int k = 3; k <= 15 && fields >> field; ++k)
    if (k == 14 || k == 15) ticks += std::atof(field.c_str());
  return ticks / double(sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: search_bench PORT DB SCOP40_DIR LOOKUP [--scop N] [--generated N] [--depth K] [--refine] [--batch]\n");
    return 1;
  }
  const std::string port = argv[1], dbPath = argv[2], scopDir = argv[3], lookupPath = argv[4];
  uint32_t scopQueries = 100000, generated = 40, depth = 200;
  bool refine = false, batch = false;
  // An option that takes a value steps k past it. If it stands last without a value it is ignored,
  // as are unknown words.
  for (int k = 5; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "--scop" && k + 1 < argc) scopQueries = uint32_t(std::atoi(argv[++k]));
    else if (a == "--generated" && k + 1 < argc) generated = uint32_t(std::atoi(argv[++k]));
    else if (a == "--depth" && k + 1 < argc) depth = uint32_t(std::atoi(argv[++k]));
    else if (a == "--refine") refine = true;
    else if (a == "--batch") batch = true;
  }
  const std::vector<BenchEntry> entries = readBenchEntries(dbPath + ".names");
  const std::map<std::string, std::string> sccsOf = readScopClasses(lookupPath);
  const auto classOf = [&sccsOf](const std::string& sid) {
    const auto found = sccsOf.find(sid);
    return found == sccsOf.end() ? std::string() : found->second;
  };
  // Leads from a SCOP40 name to its entry, and lists which domains are in the database at all. The
  // refinement report counts its relatives from this map.
  std::map<std::string, uint32_t> indexOfSid;
  for (uint32_t t = 0; t < entries.size(); ++t)
    if (!entries[t].sid.empty()) indexOfSid[entries[t].sid] = t;
  size_t heldOut = 0;
  const std::vector<BenchQuery> queries = benchQueries(entries, sccsOf, scopDir, scopQueries, generated, &heldOut);
  std::fprintf(stderr, "%zu queries (%zu SCOP40 of held-out folds)\n", queries.size(), heldOut);

  std::vector<Searched> exhaustive(queries.size()), prefiltered(queries.size());
  for (size_t q = 0; q < queries.size(); ++q) {
    // Even queries go exhaustive first, odd ones prefiltered first. Whatever the first search
    // warms up for the second then helps both sides about equally.
    const bool prefilterFirst = q % 2 == 1;
    for (int turn = 0; turn < 2; ++turn) {
      const bool pre = (turn == 0) == prefilterFirst;
      if (!search(port, queries[q].chain, pre, depth, pre ? &prefiltered[q] : &exhaustive[q])) return 2;
    }
    std::fprintf(stderr, "\r%zu of %zu queries", q + 1, queries.size());
  }
  std::fprintf(stderr, "\n");

  // Recall of the exhaustive top 10 above the family median, by query set and length.
  std::printf("recall of the exhaustive top 10 with normalised score > %.3f (found in the prefiltered top 10)\n",
              kFamilyMedian);
  std::printf("%-6s %-12s %8s %8s %8s %10s %12s %12s %8s\n", "set", "length", "queries", "hits", "found", "recall",
              "exh s (med)", "pre s (med)", "speed-up");
  std::map<std::pair<std::string, std::string>, std::vector<size_t>> groups;
  // Each query joins three groups: its set and length class, its set as a whole, and everything
  // together. The rows therefore overlap and must not be added up.
  for (size_t q = 0; q < queries.size(); ++q) {
    groups[{queries[q].label, lengthClass(queries[q].chain.size())}].push_back(q);
    groups[{queries[q].label, "all"}].push_back(q);
    groups[{"all", "all"}].push_back(q);
  }
  for (const auto& [key, members] : groups) {
    size_t hits = 0, found = 0;
    std::vector<double> te, tp, scored;
    for (size_t q : members) {
      const uint32_t lq = uint32_t(queries[q].chain.size());
      std::set<uint32_t> top;
      // The prefiltered top 10 is taken without a score floor; the floor applies to the exhaustive
      // hits that are looked up in it.
      for (size_t r = 0; r < 10 && r < prefiltered[q].hits.size(); ++r) top.insert(prefiltered[q].hits[r].index);
      for (size_t r = 0; r < 10 && r < exhaustive[q].hits.size(); ++r) {
        const qel::_query_result& h = exhaustive[q].hits[r];
        // The index is checked first because it is used to look up the entry's length. Hits at or
        // below the median are left out of both counts, so missing them does not lower the recall.
        if (h.index >= entries.size() || normalised(h.score, lq, entries[h.index].length) <= kFamilyMedian) continue;
        ++hits;
        found += top.count(h.index);
      }
      te.push_back(exhaustive[q].seconds);
      tp.push_back(prefiltered[q].seconds);
      scored.push_back(prefiltered[q].scored);
    }
    // The speed-up is the ratio of the two medians, not the median of the ratios per query. A
    // group without a qualifying hit prints NAN as its recall.
    std::printf("%-6s %-12s %8zu %8zu %8zu %10.4f %12.4f %12.4f %8.1f   candidates median %.0f\n", key.first.c_str(),
                key.second.c_str(), members.size(), hits, found, hits ? double(found) / hits : NAN, median(te),
                median(tp), median(te) / median(tp), median(scored));
  }

  // Scores: every prefiltered hit must carry the exhaustive score.
  size_t compared = 0, differing = 0;
  for (size_t q = 0; q < queries.size(); ++q) {
    std::map<uint32_t, float> exact;
    // Both lists are cut at the same depth, so a prefiltered hit may lie beyond the end of the
    // exhaustive one. Such hits have nothing to be compared with and are skipped.
    for (const auto& h : exhaustive[q].hits) exact[h.index] = h.score;
    for (const auto& h : prefiltered[q].hits) {
      auto found = exact.find(h.index);
      if (found == exact.end()) continue;
      ++compared;
      // Comparing bytes is stricter than comparing floats: 0 and -0 count as different, and a NaN
      // equals itself if its bits agree.
      if (std::memcmp(&found->second, &h.score, 4) != 0) ++differing;
    }
  }
  std::printf("hits in both lists: %zu, scores differing in any bit: %zu\n", compared, differing);

  if (refine) {
    // Two-stage: each list's hits refined against the query, ranked by the
    // mean TM-score; relatives counted up to the first hit of another fold
    // (every decoy is of another fold).
    std::map<std::pair<size_t, uint32_t>, double> tm;
    std::mutex lock;
    std::vector<std::pair<size_t, uint32_t>> pairs;
    for (size_t q = 0; q < queries.size(); ++q) {
      if (queries[q].label != "scop") continue;
      // The set joins both lists, so a pair found by both searches is refined once and each side
      // later reads the same TM-score.
      std::set<uint32_t> both;
      for (const auto& h : exhaustive[q].hits) both.insert(h.index);
      for (const auto& h : prefiltered[q].hits) both.insert(h.index);
      for (uint32_t t : both)
        if (t < entries.size()) pairs.push_back({q, t});
    }
    std::fprintf(stderr, "refining %zu pairs\n", pairs.size());
    std::atomic<size_t> next{0};
    // The workers draw pair numbers from one atomic counter, which balances pairs of very
    // different cost. Each keeps its own scratch space across pairs, and the lock is held only to
    // store the result, not during the refinement.
    const auto work = [&] {
      RefineScratch scratch;
      for (size_t k; (k = next++) < pairs.size();) {
        const auto [q, t] = pairs[k];
        const std::vector<_point> target = benchEntryChain(entries[t], scopDir);
        const std::vector<_point>& query = queries[q].chain;
        double mean = 0;
        // Chains with fewer than 3 points are not refined and get 0, which puts them at the bottom
        // of the ranking.
        if (target.size() >= 3 && query.size() >= 3) {
          const RefineChain a = prepareRefineChain(query.data(), uint32_t(query.size()));
          const RefineChain b = prepareRefineChain(target.data(), uint32_t(target.size()));
          const RefineResult r = refinePair(a, b, RefineOptions(), scratch);
          mean = (r.tmByA + r.tmByB) / 2;
        }
        std::lock_guard<std::mutex> hold(lock);
        tm[{q, t}] = mean;
        if (k % 1000 == 0) std::fprintf(stderr, "\r%zu", k);
      }
    };
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < std::max(1u, std::thread::hardware_concurrency() - 1); ++w) threads.emplace_back(work);
    for (auto& t : threads) t.join();
    std::fprintf(stderr, "\n");
    const char* names[3] = {"family", "superfamily", "fold"};
    // Each search is judged twice on the same hits: stage 0 orders them by profile score, stage 1
    // by the mean TM-score. The difference between the stages is thus due to the reordering alone.
    for (int stage = 0; stage < 2; ++stage) {
      for (int side = 0; side < 2; ++side) {
        double sum[3] = {0, 0, 0};
        int counted[3] = {0, 0, 0};
        for (size_t q = 0; q < queries.size(); ++q) {
          if (queries[q].label != "scop") continue;
          const std::string qs = classOf(queries[q].sid);
          int relatives[3] = {0, 0, 0};
          // Relatives are counted over the whole database, not over the hits returned, so a
          // relative that a search never delivered lowers its sensitivity.
          for (const auto& [sid, t] : indexOfSid) {
            if (sid == queries[q].sid) continue;
            const int l = scopLevel(qs, classOf(sid));
            if (l < 3) ++relatives[l];
          }
          std::vector<std::pair<double, uint32_t>> ranked;
          for (const auto& h : (side == 0 ? exhaustive : prefiltered)[q].hits) {
            // The query's own entry is left out here as it was among the relatives; otherwise it
            // would count as a found family member.
            if (h.index >= entries.size() || entries[h.index].sid == queries[q].sid) continue;
            ranked.push_back({stage == 0 ? double(h.score) : tm[{q, h.index}], h.index});
          }
          std::stable_sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) {
            return x.first > y.first || (x.first == y.first && x.second < y.second);
          });
          int found[3] = {0, 0, 0};
          for (const auto& [score, t] : ranked) {
            // Counting ends at the first hit of another fold. If a ranking starts with two family
            // members, one of the superfamily and then a decoy, the counts are 2, 1 and 0, however
            // many relatives follow.
            const int l = scopLevel(qs, classOf(entries[t].sid));
            if (l == 3) break;
            ++found[l];
          }
          // A query without relatives at a level is left out of that level's mean, so the number
          // of queries printed can differ between levels. Three of four family members found adds
          // 0.75.
          for (int l = 0; l < 3; ++l)
            if (relatives[l]) sum[l] += double(found[l]) / relatives[l], ++counted[l];
        }
        std::printf("%s, %s:", stage == 0 ? "profile scores" : "two-stage (refined, tm mean)",
                    side == 0 ? "exhaustive" : "prefiltered");
        for (int l = 0; l < 3; ++l) std::printf(" %s %.3f (%d queries)", names[l], counted[l] ? sum[l] / counted[l] : NAN, counted[l]);
        std::printf("\n");
      }
    }
  }

  if (batch) {
    std::vector<const std::vector<_point>*> chains;
    for (const BenchQuery& q : queries)
      if (q.label != "scop") chains.push_back(&q.chain);
    for (int pre = 1; pre >= 0; --pre) {
      BatchRequest request;
      request.resultCount = 10;
      request.prefilter = pre == 1;
      request.chains = chains;
      std::vector<qel::BatchHits> parts;
      std::string error;
      // The lock file is looked for beside the database: /srv/db leads to /srv/qel.lock. Without a
      // slash rfind gives npos, adding 1 wraps to 0, and the name is taken relative to the working
      // directory.
      const std::string lock = dbPath.substr(0, dbPath.rfind('/') + 1) + "qel.lock";
      // The daemon's counter is read right before and after the single request, so the searches
      // one by one further down do not enter the difference.
      const double cpu0 = daemonSeconds(lock);
      const Clock::time_point start = Clock::now();
      if (!searchDaemonBatch("127.0.0.1", port, 3600, request, &parts, &error)) {
        std::fprintf(stderr, "search_bench: %s\n", error.c_str());
        return 2;
      }
      const double together = std::chrono::duration<double>(Clock::now() - start).count();
      const double cpu = daemonSeconds(lock) - cpu0;
      double oneByOne = 0;
      // The same chains, mode and number of hits as in the batch, one request after another. The
      // sum of the round trips is what the single request is compared with.
      for (const auto* chain : chains) {
        Searched s;
        if (!search(port, *chain, pre == 1, 10, &s)) return 2;
        oneByOne += s.seconds;
      }
      // The percentage sets the processor time against the wall time of all the processors: 40
      // processor seconds in a request of 10 s on 8 processors are 50 %. It prints NAN when the
      // daemon's time could not be read beforehand.
      std::printf("batch of %zu generated queries, %s: %.3f s in one request, %.3f s one by one; in the request the "
                  "daemon used %.0f processor seconds, %.0f %% of its %u processors\n",
                  chains.size(), pre ? "prefiltered" : "exhaustive", together, oneByOne, cpu,
                  cpu0 < 0 ? NAN : 100 * cpu / (together * std::thread::hardware_concurrency()),
                  std::thread::hardware_concurrency());
      if (!pre) break;
    }
  }
  return 0;
}
