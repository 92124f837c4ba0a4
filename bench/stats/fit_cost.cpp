// What a query's background fit costs beside the search it comes from, in
// one process against a running qelSrv, in turns: the round trip asking for
// 10 records, the round trip asking for every entry's record, and the fit on
// that answer; medians and their ratios to the first. More COUNTs: also the
// round trips asking for that many records, in the same turns.
//   fit_cost PORT NAMES STRUCTURE [ROUNDS [COUNT...]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "names_file.h"
#include "search_wire.h"
#include "search_background.h"
#include "search_exchange.h"
#include "structure_file.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes its argument by value, so sorting leaves the caller's timings in measured order. An even
// count averages the two middle values: 1, 2, 4, 9 gives 3. v must hold at least one value.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: fit_cost PORT NAMES STRUCTURE [ROUNDS]\n");
    return 1;
  }
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 21;
  std::vector<uint32_t> counts;
  for (int k = 5; k < argc; ++k) counts.push_back(static_cast<uint32_t>(std::atoi(argv[k])));
  std::vector<std::vector<double>> countMs(counts.size());
  NamesFile names;
  std::string error;
  if (!readNamesFile(argv[2], &names, &error)) {
    std::fprintf(stderr, "fit_cost: %s\n", error.c_str());
    return 2;
  }
  const StructureRead read = readStructureFile(argv[3]);
  if (read.chains.empty()) {
    std::fprintf(stderr, "fit_cost: %s: no chain\n", argv[3]);
    return 2;
  }
  const std::vector<_point>& chain = read.chains.front().points;
  std::vector<uint32_t> lengths;
  // Kept in the order of the names entries, because a hit's index looks its length up here.
  for (const NamesEntry& e : names.entries) lengths.push_back(e.residues);

  QueryOptions few, all;
  few.port = all.port = argv[1];
  few.resultCount = 10;
  all.resultCount = fitRecordCount(10, names.entries.size(), qel::kMaxResultCount);
  std::vector<double> fewMs, allMs, fitMs;
  std::vector<qel::_query_result> hits;
  // Rounds -2 and -1 are a warm-up: their requests run in full, but their times are dropped, so
  // ROUNDS counts only the timed rounds.
  for (int r = -2; r < rounds; ++r) {
    for (int turn = 0; turn < 2; ++turn) {
      // Even rounds ask for the many records first, odd rounds for the 10, so neither request
      // always gains from running second. The test also works in warm-up round -1, where r % 2 is
      // -1 and so not 0.
      const bool asksAll = (turn == 0) == (r % 2 == 0);
      const Clock::time_point start = Clock::now();
      const QueryOptions& asked = asksAll ? all : few;
      if (!searchDaemon(asked, chain, asked.resultCount, &hits, &error)) {
        std::fprintf(stderr, "fit_cost: %s\n", error.c_str());
        return 3;
      }
      const double ms = msSince(start);
      if (r < 0) continue;
      if (!asksAll) {
        fewMs.push_back(ms);
        continue;
      }
      allMs.push_back(ms);
      // indices and scores stay parallel. A hit whose index has no entry in the names file is left
      // out, since the fit could not look up its length.
      std::vector<uint32_t> indices;
      std::vector<float> scores;
      for (const qel::_query_result& h : hits)
        if (h.index < lengths.size()) {
          indices.push_back(h.index);
          scores.push_back(h.score);
        }
      // The clock starts after the records are unpacked, so fitMs holds the fit alone.
      const Clock::time_point fitStart = Clock::now();
      const ScoreBackground b = fitSearchBackground(indices, scores, lengths, static_cast<uint32_t>(chain.size()),
                                                    BackgroundOptions());
      fitMs.push_back(msSince(fitStart));
      if (b.source != BackgroundSource::query) std::fprintf(stderr, "fit_cost: no fit of the query's own\n");
    }
    // These run in the warm-up rounds too, always after the two main requests.
    for (size_t c = 0; c < counts.size(); ++c) {
      QueryOptions some = few;
      some.resultCount = counts[c];
      const Clock::time_point start = Clock::now();
      if (!searchDaemon(some, chain, some.resultCount, &hits, &error)) return 3;
      if (r >= 0) countMs[c].push_back(msSince(start));
    }
  }
  // The median of the 10-record round trip is the base of the printed ratios: with a base of 8 ms,
  // a fit of 0.2 ms prints as 2.50 %.
  const double base = median(fewMs);
  std::printf("| %zu residues | %.2f ms | %u records: %.2f ms (%.3f) | %.3f ms (%.2f %%) |\n", chain.size(), base,
              all.resultCount, median(allMs), median(allMs) / base, median(fitMs), 100.0 * median(fitMs) / base);
  for (size_t c = 0; c < counts.size(); ++c)
    std::printf("|   %u records | %.2f ms (%.3f) | | |\n", counts[c], median(countMs[c]), median(countMs[c]) / base);
  return 0;
}
