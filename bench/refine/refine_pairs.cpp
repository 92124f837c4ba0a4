// Refines the pairs named on standard input ("A B" per line, structure
// paths) and prints, per pair in input order:
//   a b tm_a tm_b aligned_length rmsd start microseconds cells_aligned cells_looked
//   [best sum per start kind]
// Options: -t N threads, --no-profile, --no-gapless, --no-ss, --no-fragment,
// --trace (the per-kind sums), --gapless N, --fragments N, --iterated N,
// --rounds N, --opt NAME=VALUE (a field of the options, for measuring
// variants), --tmalign (also TMalign's alignment of the pair: its TM-scores
// by our search, and realigned under its superposition), --bits (instead of
// the line above: the exact bits of the scores and RMSD, the aligned length,
// the start and a digest of the alignment and superposition, with --trace
// the exact per-kind sums; no timings, so two builds' outputs compare).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "chain_input.h"
#include "refine_pair.h"
#include "tm_dispatch.h"

namespace {

// TMalign's alignment of a against b (its three alignment lines).
Alignment tmalignAlignment(const std::string& a, const std::string& b) {
  const std::string command = "TMalign " + a + " " + b;
  // If the pipe cannot be opened, no lines are collected and the function returns an empty
  // alignment, as it does when the marker line is not in the output.
  FILE* pipe = popen(command.c_str(), "r");
  std::vector<std::string> lines;
  char buffer[65536];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe)) lines.emplace_back(buffer);
  if (pipe) pclose(pipe);
  Alignment out;
  // The marker line is followed by the row of a, a row of match marks and the row of b, hence k +
  // 1 and k + 3; the bound keeps both inside the output.
  for (size_t k = 0; k + 3 < lines.size(); ++k)
    if (lines[k].rfind("(\":\" denotes", 0) == 0) {
      const std::string &x = lines[k + 1], &y = lines[k + 3];
      // i and j count the residues of a and b passed so far, and gaps do not advance them. For
      // rows "AC-D" and "A-GD" the pairs are {0, 0} and {2, 2}.
      uint32_t i = 0, j = 0;
      for (size_t c = 0; c < x.size() && c < y.size(); ++c) {
        const bool gx = x[c] == '-', gy = y[c] == '-';
        // fgets keeps the newline at the end of each row, and it must not be counted as a residue.
        if (x[c] == '\n' || y[c] == '\n') break;
        if (!gx && !gy) out.push_back({i, j});
        if (!gx) ++i;
        if (!gy) ++j;
      }
    }
  return out;
}

}  // namespace

// Works in stages: parse the options, read all pairs, prepare each distinct chain once, refine on
// the worker threads, then print. Returns 1 for an unknown option and 2 for a chain that cannot be
// read, in both cases before any result is printed.
int main(int argc, char** argv) {
  RefineOptions o;
  unsigned threads = 1;
  bool trace = false;
  bool bits = false;
  bool withTmalign = false;  // also TMalign's alignment, scored by tmScoreOfAlignment
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    // Takes the value after the current option and moves k past it, so the loop does not read the
    // value as an option.
    auto next = [&]() { return static_cast<uint32_t>(std::stoul(argv[++k])); };
    if (a == "-t") threads = next();
    else if (a == "--no-profile") o.profileStarts = false;
    else if (a == "--no-gapless") o.gaplessStarts = false;
    else if (a == "--no-ss") o.secondaryStructureStarts = false;
    else if (a == "--no-fragment") o.fragmentStarts = false;
    else if (a == "--gapless") o.gaplessCount = next();
    else if (a == "--fragments") o.fragmentCount = next();
    else if (a == "--iterated") o.iteratedStarts = next();
    else if (a == "--rounds") o.maxRounds = next();
    else if (a == "--trace") trace = true;
    else if (a == "--bits") bits = true;
    else if (a == "--opt") {
      const std::string kv = argv[++k];
      // Splits at the first equals sign: "stepB=4" gives the key stepB and the value 4.
      const std::string key = kv.substr(0, kv.find('=')), value = kv.substr(kv.find('=') + 1);
      // A reference into the options, so the assignments below change o itself.
      FragmentSearch& f = o.fragments;
      // Settings apply in command-line order. The key plan replaces the whole iterationPlan, so
      // planHalvings, planIterations and planCutFloor must come after it to last. The two flags
      // finer and framesFirst are turned on by exactly 1 and off by anything else.
      if (key == "stepB") f.stepB = std::stoul(value);
      else if (key == "denserBelow") f.denserBelow = std::stoul(value);
      else if (key == "finer") f.finerWhenDense = value == "1";
      else if (key == "framesFirst") f.framesFirst = value == "1";
      else if (key == "denseBelow") f.denseBelow = std::stoul(value);
      else if (key == "maxPerLength") f.maxPerLength = std::stoul(value);
      else if (key == "coarseD0Scale") f.coarseD0Scale = std::stod(value);
      else if (key == "keepFirst") f.keepFirst = std::stoul(value);
      else if (key == "keepSecond") f.keepSecond = std::stoul(value);
      else if (key == "keepThird") f.keepThird = std::stoul(value);
      else if (key == "thirdD0Scale") f.thirdD0Scale = std::stod(value);
      else if (key == "fragmentCount") o.fragmentCount = std::stoul(value);
      else if (key == "plan") o.iterationPlan = value == "thorough" ? thoroughSearchPlan() : value == "full" ? fullSearchPlan() : quickSearchPlan();
      else if (key == "planHalvings") o.iterationPlan.halvings = std::stoul(value);
      else if (key == "planIterations") o.iterationPlan.maxIterations = std::stoul(value);
      else if (key == "planCutFloor") o.iterationPlan.cutFloor = std::stod(value);
      else if (key == "gapOpen") o.gapOpen = std::stof(value);
      else if (key == "iterateWithin") o.iterateWithin = std::stod(value);
      else if (key == "fragmentsBelow") o.fragmentsBelow = std::stod(value);
      else if (key == "lengths") {
        // The given list replaces the default lengths instead of adding to them.
        f.lengths.clear();
        for (size_t p = 0; p < value.size();) {
          size_t q = value.find(',', p);
          // The last number has no comma after it. For "8,16", p = 0 and q = 1 give 8, then p = 2
          // and q = 4 give 16, and p = 5 ends the loop.
          if (q == std::string::npos) q = value.size();
          f.lengths.push_back(std::stoul(value.substr(p, q - p)));
          p = q + 1;
        }
      } else {
        std::cerr << "refine_pairs: unknown --opt " << key << "\n";
        return 1;
      }
    }
    else if (a == "--tmalign") withTmalign = true;
    else {
      std::cerr << "refine_pairs: unknown option " << a << "\n";
      return 1;
    }
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  // Names are split at white space, not at line ends, so a path cannot contain a space.
  std::string x, y;
  while (std::cin >> x >> y) pairs.emplace_back(x, y);
  // Keyed by path, so a chain that occurs in many pairs is read and prepared once. The map is
  // complete before the threads start and is only read after that, which is why it needs no lock.
  std::map<std::string, RefineChain> chains;
  for (const auto& [p, q] : pairs)
    for (const std::string& name : {p, q})
      if (!chains.count(name)) {
        std::vector<_point> points;
        std::string error;
        if (!readStructureChain(name, &points, &error)) {
          std::cerr << "refine_pairs: " << error << "\n";
          return 2;
        }
        chains[name] = prepareRefineChain(points.data(), static_cast<uint32_t>(points.size()));
      }
  // Has its full size from the start, so each worker writes only the slots of its own pairs
  // without a lock, and the output keeps the input order.
  std::vector<std::string> lines(pairs.size());
  std::atomic<size_t> nextPair{0};
  auto work = [&]() {
    RefineScratch scratch;
    // The atomic increment hands each index to one worker. Every worker stops on its first index
    // past the end, so 3 pairs on 2 threads leave the counter at 5.
    for (size_t k = nextPair++; k < pairs.size(); k = nextPair++) {
      const RefineChain& a = chains.at(pairs[k].first);
      const RefineChain& b = chains.at(pairs[k].second);
      RefineTrace t;
      // The cell counts are read outside the timed span, and only their difference over the call
      // is printed.
      const TmCellCount before = tmCellCount();
      const auto t0 = std::chrono::steady_clock::now();
      const RefineResult r = refinePair(a, b, o, scratch, trace ? &t : nullptr);
      const double us =
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
      const TmCellCount after = tmCellCount();
      char buffer[512];
      if (bits) {
        // The %a format writes a double in hexadecimal without rounding, so two outputs agree only
        // if the values do.
        int n = std::snprintf(buffer, sizeof buffer, "%s\t%s\t%a\t%a\t%a\t%u\t%zu\t%s\t%016llx",
                              pairs[k].first.c_str(), pairs[k].second.c_str(), r.tmByA, r.tmByB, r.rmsd,
                              r.alignedLength, r.pairs.size(), startKindName(r.start),
                              static_cast<unsigned long long>(refineDigest(r)));
        if (trace)
          for (uint32_t s = 0; s < kStartKinds; ++s)
            n += std::snprintf(buffer + n, sizeof buffer - n, "\t%a", t.bestSum[s]);
        lines[k] = buffer;
        // Leaves before the timed line is built, so --tmalign has no effect together with --bits.
        continue;
      }
      int n = std::snprintf(buffer, sizeof buffer, "%s\t%s\t%.5f\t%.5f\t%u\t%.3f\t%s\t%.0f\t%lu\t%lu", pairs[k].first.c_str(),
                            pairs[k].second.c_str(), r.tmByA, r.tmByB, r.alignedLength, r.rmsd,
                            startKindName(r.start), us, static_cast<unsigned long>(after.aligned - before.aligned),
                            static_cast<unsigned long>(after.looked - before.looked));
      if (trace)
        for (uint32_t s = 0; s < kStartKinds; ++s)
          n += std::snprintf(buffer + n, sizeof buffer - n, "\t%.3f", t.bestSum[s]);
      // Adds six columns: the score of TMalign's alignment by the length of a, of b and of the
      // shorter chain, the score after realignment, and the two alignment sizes. The microseconds
      // were taken earlier and do not include this work.
      if (withTmalign) {
        // This t hides the trace of the same name, whose sums are already in the buffer.
        const Alignment t = tmalignAlignment(pairs[k].first, pairs[k].second);
        const ChainCoords& ca = chains.at(pairs[k].first).coords;
        const ChainCoords& cb = chains.at(pairs[k].second).coords;
        const uint32_t shorter = std::min(ca.size(), cb.size());
        Rigid g;
        const double tA = tmScoreOfAlignment(ca, cb, t, ca.size()), tB = tmScoreOfAlignment(ca, cb, t, cb.size());
        // Must run before realign, which starts from the superposition that this call stores in g.
        const double tS = tmScoreOfAlignment(ca, cb, t, shorter, &g);
        RealignScratch rs;
        Alignment re;
        realign(ca, cb, g, tmD0(shorter), -0.6f, rs, &re);
        n += std::snprintf(buffer + n, sizeof buffer - n, "\t%.5f\t%.5f\t%.5f\t%.5f\t%zu\t%zu", tA, tB, tS,
                           tmScoreOfAlignment(ca, cb, re, shorter), t.size(), re.size());
      }
      lines[k] = buffer;
    }
  };
  std::vector<std::thread> pool;
  // The main thread is one of the workers, so only threads - 1 are started, and none for -t 1.
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  // The workers use the local variables of main by reference, and lines is complete only when all
  // of them have finished, so joining has to come before printing.
  for (std::thread& t : pool) t.join();
  for (const std::string& l : lines) std::cout << l << "\n";
  return 0;
}
