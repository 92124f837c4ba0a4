// Cell updates per second of the scalar reference (one thread) and of the
// fast path on one thread and on several, in one run.
//   bench_allpairs_fast DB -nw|-sw [--scalar-entries M] [--single-entries M]
//                       [--threads T1,T2,...] [--entries M] [--kernels sse2|avx2|avx512]
//                       [--window ROWS] [--fast-only 1]
// --fast-only 1 runs only the thread list (for whole-process timings).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "all_pairs_fast.h"
#include "divide_by_avg.h"
#include "score_only.h"
#include "scoring.h"
#include "simd_dispatch.h"

namespace {

// Owns the arrays that view() lends out, so a view is valid only while the Db lives and its
// vectors are not resized. A count below the number of entries selects the first entries.
struct Db {
  uint32_t dim = 0;
  std::vector<uint32_t> lengths, offsets;
  std::vector<float> values;
  ProfileSet view(uint32_t count) const {
    return ProfileSet{dim, values.data(), lengths.data(), offsets.data(), count};
  }
};

bool readDb(const char* path, bool local, Db& db) {
  std::ifstream in(path, std::ios::binary);
  // Header order is dim, number of floats, number of entries.
  uint32_t head[3];
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return false;
  db.dim = head[0];
  db.lengths.resize(head[2]);
  db.values.resize(head[1]);
  in.read(reinterpret_cast<char*>(db.lengths.data()), static_cast<std::streamsize>(4 * db.lengths.size()));
  in.read(reinterpret_cast<char*>(db.values.data()), static_cast<std::streamsize>(4 * db.values.size()));
  // A failed stream stays failed, so one test covers both block reads above.
  if (!in || (db.dim != 1 && db.dim != 2)) return false;
  uint32_t total = 0;
  for (uint32_t n : db.lengths) {
    // Offsets count floats, not residues: lengths 3 and 5 with dim 2 start at 0 and 6, and total
    // ends at 16.
    db.offsets.push_back(total);
    total += n * db.dim;
  }
  // Surplus values at the end are accepted; only entries reaching past the block are refused.
  if (total > db.values.size()) return false;
  if (local)
    for (size_t e = 0; e < db.lengths.size(); ++e) divideByAvg(db.dim, db.values.data(), db.offsets[e], db.lengths[e]);
  return true;
}

// Sums the computed cells over all pairs, leaving out the border row and column of each matrix.
// Lengths 3, 5 and 4 give 2x4 + 2x3 + 4x3 = 26. The sum is a double because it can outgrow 32
// bits.
double cellsOf(const Db& db, uint32_t count) {
  double cells = 0;
  for (uint32_t i = 0; i < count; ++i)
    for (uint32_t j = i + 1; j < count; ++j)
      cells += static_cast<double>(db.lengths[i] - 1) * static_cast<double>(db.lengths[j] - 1);
  return cells;
}

// The plain driver's row text.
void rowText(const float* scores, uint32_t count, std::string& text) {
  std::ostringstream out;
  for (uint32_t t = 0; t < count; ++t) out << scores[t] << '\t';
  out << '\n';
  text = out.str();
}

// The steady clock is not moved by changes to the system time. Its zero point is arbitrary, so
// only differences between two calls mean anything.
double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The plain driver's loop: one reference call per pair, rows formatted.
std::string scalarRun(const Db& db, uint32_t count, bool local) {
  std::string text;
  std::vector<float> scores;
  const float* v = db.values.data();
  for (uint32_t i = 0; i < count; ++i) {
    // Keeps the capacity, so later and shorter rows need no new allocation.
    scores.clear();
    for (uint32_t j = i + 1; j < count; ++j) {
      const int32_t lb = static_cast<int32_t>(db.lengths[i]);
      // Entry j is slice A and entry i slice B, the same roles as in scoreRow; swapping them could
      // change the rounding and break the comparison with the fast path.
      scores.push_back(local ? sw(db.dim, v, v, db.offsets[j], db.lengths[j], db.offsets[i], lb, localNu(db.dim),
                                  localGap(db.dim))
                             : nw(db.dim, v, v, db.offsets[j], db.lengths[j], db.offsets[i], lb, globalNu(db.dim)));
    }
    std::string line;
    rowText(scores.data(), static_cast<uint32_t>(scores.size()), line);
    text += line;
  }
  return text;
}

// These three are set by main from the command line before any run; fastRun reads the first two. A
// null kernel pointer means that no set was forced.
const KernelSet* chosenKernels = nullptr;
unsigned windowRows = 0;
bool fastOnly = false;

std::string fastRun(const Db& db, uint32_t count, bool local, unsigned threads) {
  std::string text;
  AllPairsOptions options;
  options.threads = threads;
  options.kernels = chosenKernels;
  options.windowRows = windowRows;
  RowOutput output;
  // The scalar run uses the same formatter, so a difference in text comes from the scores or the
  // row order and not from number formatting.
  output.format = rowText;
  // Appends without a lock, so the calls must come one at a time and in row order. A string append
  // has no failed state to report, hence the constant true.
  output.write = [&](const std::string& line) {
    text += line;
    return true;
  };
  scoreAllPairsFast(db.view(count), local ? PairMethod::Local : PairMethod::Global, output, options);
  return text;
}

// Prints one table line. A rate of 0 for scalarRate or singleRate means there is nothing to
// compare with and leaves that column out.
void report(const char* what, uint32_t entries, unsigned threads, double cells, double seconds, double scalarRate,
            double singleRate) {
  const double rate = cells / seconds;
  std::printf("%-22s %7u %7u %10.3e %8.2f %8.3f", what, entries, threads, cells, seconds, rate * 1e-9);
  if (scalarRate > 0) std::printf(" %8.1fx", rate / scalarRate);
  // Share of ideal scaling: 6e9 cells/s on 4 threads against 2e9 on one gives 75%.
  if (singleRate > 0) std::printf(" %8.1f%%", 100.0 * rate / (singleRate * threads));
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (std::strcmp(argv[2], "-nw") != 0 && std::strcmp(argv[2], "-sw") != 0)) {
    std::fprintf(stderr,
                 "usage: %s DB -nw|-sw [--scalar-entries M] [--single-entries M] [--threads T,...]\n"
                 "       [--entries M] [--kernels sse2|avx2|avx512] [--window ROWS] [--fast-only 1]\n",
                 argv[0]);
    return 1;
  }
  const bool local = std::strcmp(argv[2], "-sw") == 0;
  uint32_t scalarEntries = 80, singleEntries = 300, entries = 0;
  std::vector<unsigned> threadCounts;
  // Options come in pairs of name and value, so the step is 2 and a trailing name without a value
  // is not read.
  for (int a = 3; a + 1 < argc; a += 2) {
    const std::string opt = argv[a];
    if (opt == "--scalar-entries") scalarEntries = static_cast<uint32_t>(std::atoi(argv[a + 1]));
    else if (opt == "--single-entries") singleEntries = static_cast<uint32_t>(std::atoi(argv[a + 1]));
    else if (opt == "--fast-only") fastOnly = std::atoi(argv[a + 1]) != 0;
    else if (opt == "--window") windowRows = static_cast<unsigned>(std::atoi(argv[a + 1]));
    else if (opt == "--entries") entries = static_cast<uint32_t>(std::atoi(argv[a + 1]));
    else if (opt == "--kernels") {
      const std::string name = argv[a + 1];
      const SimdLevel level =
          name == "sse2" ? SimdLevel::Sse2 : name == "avx2" ? SimdLevel::Avx2 : SimdLevel::Avx512;
      // Null means the CPU cannot run the requested set; stopping here avoids timing a different
      // one under its name.
      chosenKernels = kernelsFor(level);
      if (chosenKernels == nullptr) {
        std::fprintf(stderr, "this CPU does not run %s\n", name.c_str());
        return 1;
      }
    }
    else if (opt == "--threads")
      for (char* p = argv[a + 1]; *p;) {
        // strtoul moves p to the character after the number, and the next line steps over a comma,
        // so 1,4,16 yields three counts.
        threadCounts.push_back(static_cast<unsigned>(std::strtoul(p, &p, 10)));
        if (*p == ',') ++p;
      }
  }
  Db db;
  if (!readDb(argv[1], local, db)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const uint32_t n = static_cast<uint32_t>(db.lengths.size());
  // 0 stands for the whole database, and larger requests are cut to it, because the loops index
  // the entry arrays up to these counts.
  if (entries == 0 || entries > n) entries = n;
  if (scalarEntries > n) scalarEntries = n;
  if (singleEntries > n) singleEntries = n;
  const unsigned cores = std::thread::hardware_concurrency();
  if (threadCounts.empty()) threadCounts = {cores};
  // Without a forced set, this call also runs the one-time self-check, so its cost falls before
  // the first clock reading.
  const KernelSet& kernels = chosenKernels != nullptr ? *chosenKernels : bestKernels();
  std::printf("database %s, %u entries, dim %u, %s; kernels %s, %u lanes; %u hardware threads\n", argv[1], n, db.dim,
              argv[2], kernels.name, kernels.lanes, cores);
  std::printf("%-22s %7s %7s %10s %8s %8s %9s %9s\n", "run", "entries", "threads", "cells", "seconds", "Gcell/s",
              "vs scalar", "par.eff");

  // Skips the reference and the comparison and prints no timings; the caller measures the process
  // as a whole.
  if (fastOnly) {
    for (unsigned threads : threadCounts) fastRun(db, entries, local, threads);
    return 0;
  }
  double t0 = now();
  // The measured time includes turning rows into text, as it does in the fast runs, so the rates
  // cover the same work.
  const std::string scalarText = scalarRun(db, scalarEntries, local);
  const double scalarSeconds = now() - t0;
  const double scalarCells = cellsOf(db, scalarEntries);
  const double scalarRate = scalarCells / scalarSeconds;
  report("scalar reference", scalarEntries, 1, scalarCells, scalarSeconds, 0, 0);

  t0 = now();
  // The same entries on one thread, so the text can be compared in full and the speedup owes
  // nothing to extra threads.
  const std::string fastText = fastRun(db, scalarEntries, local, 1);
  report("fast, same entries", scalarEntries, 1, scalarCells, now() - t0, scalarRate, 0);
  // Compares printed text, so scores that differ beyond the six printed digits still count as
  // equal here.
  if (fastText != scalarText) {
    std::printf("MISMATCH between the fast path and the reference\n");
    return 2;
  }

  const double singleCells = cellsOf(db, singleEntries);
  t0 = now();
  // The text is dropped; this run exists for its rate, on more entries than the scalar loop by
  // default.
  fastRun(db, singleEntries, local, 1);
  const double singleRate = singleCells / (now() - t0);
  // Dividing the cells by the rate gives back the measured seconds.
  report("fast", singleEntries, 1, singleCells, singleCells / singleRate, scalarRate, 0);

  // Parallel efficiency against the one-thread rate on the same entries when
  // the thread list starts with 1, else against the run above.
  const double cells = cellsOf(db, entries);
  double baseRate = singleRate;
  for (unsigned threads : threadCounts) {
    t0 = now();
    fastRun(db, entries, local, threads);
    const double seconds = now() - t0;
    // A one-thread run is its own baseline, so its efficiency column stays empty. The scalar rate
    // may come from fewer entries, which is why rates and not seconds are compared.
    report("fast", entries, threads, cells, seconds, scalarRate, threads == 1 ? 0 : baseRate);
    // Affects only the runs after this one: with the list 1,4 the second run is measured against
    // the first, with 4,1 the four-thread run uses the earlier single rate.
    if (threads == 1) baseRate = cells / seconds;
  }
  return 0;
}
