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
#include <string>
#include <vector>

#include "fit_common.h"
#include "fit_folds.h"
#include "profile_letters.h"

namespace {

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
  return nearestCentre(centres, kLetterCount, kLetterFeatures, f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: fit_letters SEARCH_DB NAMES LOOKUP > letter_tables.cpp\n");
    return 1;
  }
  std::vector<FitEntry> all;
  if (!readFitEntries(argv[1], argv[2], argv[3], all)) {
    std::fprintf(stderr, "fit_letters: cannot read the database or its names\n");
    return 2;
  }
  size_t foldCount = 0, fitFoldCount = 0;
  const std::vector<const FitEntry*> fit = fitFoldEntries(all, &foldCount, &fitFoldCount);

  std::vector<float> features;
  for (const FitEntry* e : fit)
    for (uint32_t i = 1; i < e->values.size() / 2; ++i) {
      float f[kLetterFeatures];
      residueFeatures(e->values.data(), i, f);
      features.insert(features.end(), f, f + kLetterFeatures);
    }
  const size_t n = features.size() / kLetterFeatures;
  std::vector<float> centres = kMeans(features, kLetterFeatures, kLetterCount, 29, 60);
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
              fitFoldCount, foldCount, n);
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
