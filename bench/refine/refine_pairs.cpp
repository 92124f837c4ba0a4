// Refines the pairs named on standard input ("A B" per line, structure
// paths) and prints, per pair in input order:
//   a b tm_a tm_b aligned_length rmsd start microseconds [best sum per start kind]
// Options: -t N threads, --no-profile, --no-gapless, --no-ss, --no-fragment,
// --trace (the per-kind sums), --gapless N, --fragments N, --iterated N, --rounds N.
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

namespace {

// TMalign's alignment of a against b (its three alignment lines).
Alignment tmalignAlignment(const std::string& a, const std::string& b) {
  const std::string command = "TMalign " + a + " " + b;
  FILE* pipe = popen(command.c_str(), "r");
  std::vector<std::string> lines;
  char buffer[65536];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe)) lines.emplace_back(buffer);
  if (pipe) pclose(pipe);
  Alignment out;
  for (size_t k = 0; k + 3 < lines.size(); ++k)
    if (lines[k].rfind("(\":\" denotes", 0) == 0) {
      const std::string &x = lines[k + 1], &y = lines[k + 3];
      uint32_t i = 0, j = 0;
      for (size_t c = 0; c < x.size() && c < y.size(); ++c) {
        const bool gx = x[c] == '-', gy = y[c] == '-';
        if (x[c] == '\n' || y[c] == '\n') break;
        if (!gx && !gy) out.push_back({i, j});
        if (!gx) ++i;
        if (!gy) ++j;
      }
    }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  RefineOptions o;
  unsigned threads = 1;
  bool trace = false;
  bool withTmalign = false;  // also TMalign's alignment, scored by tmScoreOfAlignment
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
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
    else if (a == "--tmalign") withTmalign = true;
    else {
      std::cerr << "refine_pairs: unknown option " << a << "\n";
      return 1;
    }
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string x, y;
  while (std::cin >> x >> y) pairs.emplace_back(x, y);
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
  std::vector<std::string> lines(pairs.size());
  std::atomic<size_t> nextPair{0};
  auto work = [&]() {
    RefineScratch scratch;
    for (size_t k = nextPair++; k < pairs.size(); k = nextPair++) {
      const RefineChain& a = chains.at(pairs[k].first);
      const RefineChain& b = chains.at(pairs[k].second);
      RefineTrace t;
      const auto t0 = std::chrono::steady_clock::now();
      const RefineResult r = refinePair(a, b, o, scratch, trace ? &t : nullptr);
      const double us =
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
      char buffer[512];
      int n = std::snprintf(buffer, sizeof buffer, "%s\t%s\t%.5f\t%.5f\t%u\t%.3f\t%s\t%.0f", pairs[k].first.c_str(),
                            pairs[k].second.c_str(), r.tmByA, r.tmByB, r.alignedLength, r.rmsd,
                            startKindName(r.start), us);
      if (trace)
        for (uint32_t s = 0; s < kStartKinds; ++s)
          n += std::snprintf(buffer + n, sizeof buffer - n, "\t%.3f", t.bestSum[s]);
      if (withTmalign) {
        const Alignment t = tmalignAlignment(pairs[k].first, pairs[k].second);
        const ChainCoords& ca = chains.at(pairs[k].first).coords;
        const ChainCoords& cb = chains.at(pairs[k].second).coords;
        const uint32_t shorter = std::min(ca.size(), cb.size());
        Rigid g;
        const double tA = tmScoreOfAlignment(ca, cb, t, ca.size()), tB = tmScoreOfAlignment(ca, cb, t, cb.size());
        const double tS = tmScoreOfAlignment(ca, cb, t, shorter, &g);
        RealignScratch rs;
        Alignment re;
        realign(ca, cb, g, tmD0(shorter), -0.6f, rs, &re);
        n += std::snprintf(buffer + n, sizeof buffer - n, "\t%.5f\t%.5f\t%.5f\t%.5f\t%zu\t%zu", tA, tB, tS,
                           tmScoreOfAlignment(ca, cb, re, shorter), t.size(), re.size());
        // Fragments of TMalign's alignment: 12 consecutive pairs, fitted, realigned, iterated.
        for (size_t f = 0; f + 12 <= t.size(); f += 12) {
          std::vector<uint32_t> idx;
          PairedCoords pc;
          Alignment part(t.begin() + f, t.begin() + f + 12);
          pairCoords(ca, cb, part, &pc);
          for (uint32_t q = 0; q < 12; ++q) idx.push_back(q);
          Rigid h = fitRigid(pc.fixed(), pc.moving(), idx.data(), 12);
          Alignment cur;
          double best = 0;
          for (int round = 0; round < 20; ++round) {
            realign(ca, cb, h, tmD0(shorter), -0.6f, rs, &cur);
            PairedCoords pp;
            pairCoords(ca, cb, cur, &pp);
            SearchScratch ss;
            Rigid nh;
            const double sum = searchSuperposition(pp, tmD0(shorter), quickSearchPlan(), &nh, ss, &h);
            if (!(sum > best)) break;
            best = sum;
            h = nh;
          }
          n += std::snprintf(buffer + n, sizeof buffer - n, " f%zu:%.3f", f, best / shorter);
        }
      }
      if (getenv("QEL_EXP_PRINT")) {
        std::string al;
        for (const AlignedPair& q : r.pairs) al += " " + std::to_string(q.a) + ":" + std::to_string(q.b);
        std::fprintf(stderr, "%s\n", al.c_str());
      }
      lines[k] = buffer;
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  for (const std::string& l : lines) std::cout << l << "\n";
  return 0;
}
