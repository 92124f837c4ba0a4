// Fits the prefilter's letters and their scores, and prints them as the C++
// source of letter_tables.cpp:
//   fit_letters SEARCH_DB NAMES LOOKUP > index/letter_tables.cpp
// SEARCH_DB and NAMES: qelMkDB --srvdb of the SCOP40 domains; LOOKUP: its
// lookup.tsv (sid TAB class.fold.superfamily.family). Only domains of every
// second fold (folds in sorted order, the first, third, ...) are used, so
// the benchmarks judge the letters on the other folds.
//
// Centres: k-means (Lloyd, 60 rounds, first centres spread by k-means++ with
// a fixed seed) over the features of every residue of those domains.
// Scores: half bits of log2(P(a, b) / (P(a) P(b))), P(a, b) from the residue
// pairs of the local two-width alignments of every pair of those domains in
// one superfamily, P(a) from all their residues.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fit_folds.h"
#include "profile_letters.h"

namespace {

struct Entry {
  std::string sid, sccs;
  std::vector<float> values;
};

bool readEntries(const char* dbPath, const char* namesPath, const char* lookupPath, std::vector<Entry>& entries) {
  std::ifstream db(dbPath, std::ios::binary);
  uint32_t counts[2];
  if (!db.read(reinterpret_cast<char*>(counts), 8)) return false;
  std::vector<uint32_t> records(2 * size_t(counts[1]));
  std::vector<float> values(2 * size_t(counts[0]));
  if (!db.read(reinterpret_cast<char*>(records.data()), 8 * std::streamsize(counts[1])) ||
      !db.read(reinterpret_cast<char*>(values.data()), 8 * std::streamsize(counts[0])))
    return false;
  std::map<std::string, std::string> classOf;
  std::ifstream lookup(lookupPath);
  for (std::string sid, sccs; lookup >> sid >> sccs;) classOf[sid] = sccs;
  std::ifstream names(namesPath);
  std::string line;
  for (uint32_t k = 0; k < counts[1] && std::getline(names, line); ++k) {
    const std::string path = line.substr(0, line.find('\t'));
    Entry e;
    e.sid = path.substr(path.rfind('/') + 1);
    e.sccs = classOf[e.sid];
    e.values.assign(values.begin() + 2 * size_t(records[2 * k]),
                    values.begin() + 2 * (size_t(records[2 * k]) + records[2 * k + 1]));
    entries.push_back(std::move(e));
  }
  return entries.size() == counts[1];
}

float positionDistance(const float* a, uint32_t i, const float* b, uint32_t j) {
  float fa[kLetterFeatures], fb[kLetterFeatures];
  residueFeatures(a, i, fa);
  residueFeatures(b, j, fb);
  float d = 0.0f;
  for (uint32_t f = 0; f < kLetterFeatures; ++f) d += std::fabs(fa[f] - fb[f]);
  return d;
}

// Residue pairs of the best local alignment (nu 0.41, gap -0.5).
std::vector<std::pair<uint32_t, uint32_t>> alignedPairs(const std::vector<float>& a, const std::vector<float>& b) {
  const uint32_t la = uint32_t(a.size() / 2), lb = uint32_t(b.size() / 2);
  std::vector<float> h(size_t(la) * lb, 0.0f);
  float best = 0.0f;
  size_t bi = 0, bj = 0;
  for (uint32_t i = 1; i < la; ++i)
    for (uint32_t j = 1; j < lb; ++j) {
      const float match = (1.0f + h[(i - 1) * lb + j - 1]) - 0.41f * positionDistance(a.data(), i, b.data(), j);
      const float cell = std::max({match, h[(i - 1) * lb + j] - 0.5f, h[i * lb + j - 1] - 0.5f, 0.0f});
      h[i * lb + j] = cell;
      if (cell > best) best = cell, bi = i, bj = j;
    }
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  for (size_t i = bi, j = bj; i > 0 && j > 0 && h[i * lb + j] > 0.0f;) {
    const float cell = h[i * lb + j];
    if (cell == (1.0f + h[(i - 1) * lb + j - 1]) - 0.41f * positionDistance(a.data(), i, b.data(), j)) {
      pairs.push_back({uint32_t(i), uint32_t(j)});
      --i, --j;
    } else if (cell == h[(i - 1) * lb + j] - 0.5f) {
      --i;
    } else {
      --j;
    }
  }
  return pairs;
}

uint32_t nearest(const std::vector<float>& centres, const float* f) {
  uint32_t best = 0;
  float bestDistance = 0.0f;
  for (uint32_t c = 0; c < kLetterCount; ++c) {
    float d = 0.0f;
    for (uint32_t k = 0; k < kLetterFeatures; ++k) {
      const float x = f[k] - centres[c * kLetterFeatures + k];
      d = d + x * x;
    }
    if (c == 0 || d < bestDistance) best = c, bestDistance = d;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: fit_letters SEARCH_DB NAMES LOOKUP > letter_tables.cpp\n");
    return 1;
  }
  std::vector<Entry> all;
  if (!readEntries(argv[1], argv[2], argv[3], all)) {
    std::fprintf(stderr, "fit_letters: cannot read the database or its names\n");
    return 2;
  }
  std::set<std::string> folds;
  for (const Entry& e : all) folds.insert(sccsPrefix(e.sccs, 2));
  const std::set<std::string> fitFolds = lettersFitFolds(folds);
  std::vector<const Entry*> fit;
  for (const Entry& e : all)
    if (fitFolds.count(sccsPrefix(e.sccs, 2))) fit.push_back(&e);

  std::vector<float> features;
  for (const Entry* e : fit)
    for (uint32_t i = 1; i < e->values.size() / 2; ++i) {
      float f[kLetterFeatures];
      residueFeatures(e->values.data(), i, f);
      features.insert(features.end(), f, f + kLetterFeatures);
    }
  const size_t n = features.size() / kLetterFeatures;
  std::mt19937 random(29);
  std::vector<float> centres;
  {
    const size_t first = random() % n;
    centres.assign(features.begin() + first * kLetterFeatures, features.begin() + (first + 1) * kLetterFeatures);
    std::vector<double> nearestSq(n, 1e300);
    while (centres.size() < kLetterCount * kLetterFeatures) {
      const size_t c = centres.size() / kLetterFeatures - 1;
      double total = 0;
      for (size_t x = 0; x < n; ++x) {
        double d = 0;
        for (uint32_t k = 0; k < kLetterFeatures; ++k) {
          const double y = features[x * kLetterFeatures + k] - centres[c * kLetterFeatures + k];
          d += y * y;
        }
        nearestSq[x] = std::min(nearestSq[x], d);
        total += nearestSq[x];
      }
      double pick = std::uniform_real_distribution<double>(0, total)(random);
      size_t chosen = 0;
      for (; chosen + 1 < n && (pick -= nearestSq[chosen]) > 0; ++chosen) {
      }
      centres.insert(centres.end(), features.begin() + chosen * kLetterFeatures,
                     features.begin() + (chosen + 1) * kLetterFeatures);
    }
  }
  std::vector<uint32_t> letter(n);
  for (int round = 0; round < 60; ++round) {
    std::vector<double> sum(centres.size(), 0.0), count(kLetterCount, 0.0);
    for (size_t x = 0; x < n; ++x) {
      letter[x] = nearest(centres, &features[x * kLetterFeatures]);
      count[letter[x]] += 1;
      for (uint32_t k = 0; k < kLetterFeatures; ++k) sum[letter[x] * kLetterFeatures + k] += features[x * kLetterFeatures + k];
    }
    for (uint32_t c = 0; c < kLetterCount; ++c)
      if (count[c] > 0)
        for (uint32_t k = 0; k < kLetterFeatures; ++k)
          centres[c * kLetterFeatures + k] = float(sum[c * kLetterFeatures + k] / count[c]);
  }
  // Letters in order of decreasing frequency, so the table reads well.
  std::vector<double> frequency(kLetterCount, 0.0);
  for (size_t x = 0; x < n; ++x) frequency[nearest(centres, &features[x * kLetterFeatures])] += 1.0 / double(n);
  std::vector<uint32_t> byFrequency(kLetterCount);
  for (uint32_t c = 0; c < kLetterCount; ++c) byFrequency[c] = c;
  std::stable_sort(byFrequency.begin(), byFrequency.end(),
                   [&](uint32_t a, uint32_t b) { return frequency[a] > frequency[b]; });
  std::vector<float> sorted;
  std::vector<double> sortedFrequency;
  for (uint32_t c : byFrequency) {
    sorted.insert(sorted.end(), centres.begin() + c * kLetterFeatures, centres.begin() + (c + 1) * kLetterFeatures);
    sortedFrequency.push_back(frequency[c]);
  }
  centres.swap(sorted);

  std::vector<double> pairCount(kLetterCount * kLetterCount, 0.5);
  size_t pairs = 0, alignments = 0;
  for (size_t x = 0; x < fit.size(); ++x)
    for (size_t y = x + 1; y < fit.size(); ++y) {
      if (sccsPrefix(fit[x]->sccs, 3) != sccsPrefix(fit[y]->sccs, 3)) continue;
      ++alignments;
      for (const auto& [i, j] : alignedPairs(fit[x]->values, fit[y]->values)) {
        float fa[kLetterFeatures], fb[kLetterFeatures];
        residueFeatures(fit[x]->values.data(), i, fa);
        residueFeatures(fit[y]->values.data(), j, fb);
        const uint32_t a = nearest(centres, fa), b = nearest(centres, fb);
        pairCount[a * kLetterCount + b] += 1;
        pairCount[b * kLetterCount + a] += 1;
        ++pairs;
      }
    }
  double totalPairs = 0;
  for (double c : pairCount) totalPairs += c;
  double information = 0;
  int scores[kLetterCount][kLetterCount];
  for (uint32_t a = 0; a < kLetterCount; ++a)
    for (uint32_t b = 0; b < kLetterCount; ++b) {
      const double p = pairCount[a * kLetterCount + b] / totalPairs;
      const double ratio = p / (sortedFrequency[a] * sortedFrequency[b]);
      information += p * std::log2(ratio);
      scores[a][b] = std::clamp(int(std::lround(2.0 * std::log2(ratio))), -127, 127);
    }

  std::printf("// Made by fit_letters from %zu domains of %zu of the %zu SCOP40 folds (%zu residues,\n", fit.size(),
              fitFolds.size(), folds.size(), n);
  std::printf("// %zu aligned pairs of %zu same-superfamily alignments; %.2f bits per aligned pair).\n", pairs,
              alignments, information);
  std::printf("#include \"profile_letters.h\"\n\n");
  std::printf("// Letter frequencies: ");
  for (uint32_t c = 0; c < kLetterCount; ++c) std::printf("%s%.3f", c ? " " : "", sortedFrequency[c]);
  std::printf("\nconst float kLetterCentres[kLetterCount][kLetterFeatures] = {\n");
  for (uint32_t c = 0; c < kLetterCount; ++c) {
    std::printf("    {");
    for (uint32_t k = 0; k < kLetterFeatures; ++k)
      std::printf("%s%.9gf", k ? ", " : "", double(centres[c * kLetterFeatures + k]));
    std::printf("},\n");
  }
  std::printf("};\n\nconst int8_t kLetterScores[kLetterCount][kLetterCount] = {\n");
  for (uint32_t a = 0; a < kLetterCount; ++a) {
    std::printf("    {");
    for (uint32_t b = 0; b < kLetterCount; ++b) std::printf("%s%d", b ? ", " : "", scores[a][b]);
    std::printf("},\n");
  }
  std::printf("};\n");
  return 0;
}
