/*
 * Aligns listed pairs of structure files on several threads and keeps each pair's text and status
 * for printing. runPairs first loads each distinct path on the calling thread, then lets workers
 * claim pairs by number and align the loaded chains with runPair. Outcomes keep the order of the
 * pairs whichever thread finishes first, and writePairBlock prints one of them.
 */
#include "pair_runs.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include "aligners.h"
#include "chain.h"
#include "divide_by_avg.h"
#include "load_pdb.h"
#include "scoring.h"
#include "text_escape.h"

namespace {

// One structure as qelOvO would have read it for the method.
struct LoadedChain {
  _seq seq{};
  std::string messages;  // what reading it printed
  std::string refusal;   // the line qelOvO prints when it cannot be aligned
};

LoadedChain load(const ProfileMethod& method, const std::string& path) {
  LoadedChain chain;
  std::ostringstream captured;
  // Redirecting std::cout affects the whole process, so load must not run while another thread
  // prints or loads; runPairs calls it before starting any thread.
  std::streambuf* previous = std::cout.rdbuf(captured.rdbuf());
  chain.seq = loadPDB(path.c_str(), static_cast<int>(method.dim), method.widths);
  std::cout.rdbuf(previous);
  chain.messages = captured.str();
  chain.refusal = chainRefusal(chain.seq, path);
  if (!chain.refusal.empty()) chain.refusal += '\n';
  // Done once per chain at loading, so pairs that share a chain don't divide it again. A refused
  // chain is left alone.
  if (chain.refusal.empty() && method.local) divideByAvg(method.dim, chain.seq.values, 0, chain.seq.length);
  return chain;
}

// What qelOvO does after reading: the second file's chain first.
PairOutcome runPair(const ProfileMethod& method, const LoadedChain& first, const LoadedChain& second) {
  PairOutcome outcome;
  // If the second chain is refused, the outcome ends there and the first chain's messages don't
  // appear.
  outcome.out = second.messages;
  if (!second.refusal.empty()) {
    outcome.out += second.refusal;
    outcome.status = 2;
    return outcome;
  }
  outcome.out += first.messages;
  if (!first.refusal.empty()) {
    outcome.out += first.refusal;
    outcome.status = 2;
    return outcome;
  }
  // Each pair reports into its own stream, so parallel alignments don't mix their text.
  std::ostringstream report;
  const uint32_t dim = method.dim;
  const bool done = method.local ? swa(dim, second.seq, first.seq, localNu(dim), localGap(dim), report)
                                 : nwa(dim, second.seq, first.seq, globalNu(dim), report);
  outcome.out += report.str();
  outcome.status = done ? 0 : 2;
  return outcome;
}


// Processors this process may run on (its affinity), at least 1.
unsigned usableProcessors() {
  cpu_set_t set;
  // Falls back to the hardware count when the affinity call fails, as it can on machines with more
  // processors than cpu_set_t holds.
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

std::vector<PairJob> allPairs(const std::vector<std::string>& files) {
  std::vector<PairJob> pairs;
  // Three files a, b, c give (a,b), (a,c), (b,c); fewer than two give no pairs. Repeated names are
  // not merged.
  for (size_t i = 0; i < files.size(); ++i)
    for (size_t j = i + 1; j < files.size(); ++j) pairs.push_back({files[i], files[j]});
  return pairs;
}

std::vector<PairOutcome> runPairs(const ProfileMethod& method, const std::vector<PairJob>& pairs, unsigned threads) {
  // Each distinct path read once, in order of first appearance.
  std::map<std::string, size_t> index;
  std::vector<LoadedChain> chains;
  std::vector<std::pair<size_t, size_t>> jobs;
  // Returns an index, not a reference, because a later push_back may move the chains.
  const auto chainOf = [&](const std::string& path) {
    auto found = index.find(path);
    if (found != index.end()) return found->second;
    chains.push_back(load(method, path));
    index.emplace(path, chains.size() - 1);
    return chains.size() - 1;
  };
  for (const PairJob& pair : pairs) {
    const size_t second = chainOf(pair.second);  // qelOvO reads the second file first
    jobs.push_back({chainOf(pair.first), second});
  }

  // Sized before the threads start, so each worker writes its own element and needs no lock.
  std::vector<PairOutcome> outcomes(pairs.size());
  std::atomic<size_t> next{0};
  const auto work = [&] {
    // fetch_add gives each number to one thread. With 2 jobs and 2 threads, 0 and 1 are run, and
    // the threads that draw 2 and 3 stop.
    for (size_t k; (k = next.fetch_add(1)) < jobs.size();)
      outcomes[k] = runPair(method, chains[jobs[k].first], chains[jobs[k].second]);
  };
  if (threads == 0) threads = usableProcessors();
  if (threads > jobs.size()) threads = static_cast<unsigned>(std::max<size_t>(jobs.size(), 1));
  std::vector<std::thread> pool;
  // Starts at 1 because the calling thread works too; with no pairs, threads is 1 and none is
  // started.
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();

  for (LoadedChain& chain : chains) {
    // After the joins, as several pairs may share a chain; each is freed once.
    std::free(chain.seq.values);
    std::free(chain.seq.coords);
  }
  return outcomes;
}

void writePairBlock(std::ostream& out, size_t k, const PairJob& pair, const PairOutcome& outcome) {
  // The byte count lets a reader take the output whole, even if it holds line breaks or a line
  // starting with #pair.
  out << "#pair\t" << k << '\t' << escapeText(pair.first) << '\t' << escapeText(pair.second) << '\t' << outcome.status
      << '\t' << outcome.out.size() << '\n'
      << outcome.out;
}
