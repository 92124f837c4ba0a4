// Fits the centres of the residue codes (residue_codes.h) and prints them
// as the C++ source of code_tables.cpp:
//   fit_codes SEARCH_DB NAMES LOOKUP > index/code_tables.cpp
// The same domains as fit_letters (every second SCOP40 fold); per width,
// k-means (Lloyd, 60 rounds, k-means++ start, seed 29 and 31) over that
// width's three features of every residue; centres in order of decreasing
// frequency.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "fit_common.h"
#include "profile_letters.h"
#include "residue_codes.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: fit_codes SEARCH_DB NAMES LOOKUP > code_tables.cpp\n");
    return 1;
  }
  std::vector<FitEntry> all;
  if (!readFitEntries(argv[1], argv[2], argv[3], all)) {
    std::fprintf(stderr, "fit_codes: cannot read the database or its names\n");
    return 2;
  }
  size_t foldCount = 0, fitFoldCount = 0;
  const std::vector<const FitEntry*> fit = fitFoldEntries(all, &foldCount, &fitFoldCount);
  std::vector<float> features[2];
  for (const FitEntry* e : fit)
    for (uint32_t i = 1; i < e->values.size() / 2; ++i) {
      float f[kLetterFeatures];
      residueFeatures(e->values.data(), i, f);
      for (uint32_t w = 0; w < 2; ++w)
        features[w].insert(features[w].end(), f + w * kCodeFeatures, f + (w + 1) * kCodeFeatures);
    }
  const size_t n = features[0].size() / kCodeFeatures;
  std::printf("// Made by fit_codes from %zu domains of %zu of the %zu SCOP40 folds (%zu residues).\n", fit.size(),
              fitFoldCount, foldCount, n);
  std::printf("#include \"residue_codes.h\"\n\n");
  std::printf("const float kCodeCentres[2][kCodesPerWidth][kCodeFeatures] = {\n");
  for (uint32_t w = 0; w < 2; ++w) {
    const std::vector<float> centres = kMeans(features[w], kCodeFeatures, kCodesPerWidth, 29 + 2 * w, 60);
    std::vector<double> frequency(kCodesPerWidth, 0.0);
    for (size_t x = 0; x < n; ++x)
      frequency[nearestCentre(centres, kCodesPerWidth, kCodeFeatures, &features[w][x * kCodeFeatures])] +=
          1.0 / double(n);
    std::vector<uint32_t> order(kCodesPerWidth);
    for (uint32_t c = 0; c < kCodesPerWidth; ++c) order[c] = c;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return frequency[a] > frequency[b]; });
    std::printf("    // width %u; frequencies:", w);
    for (uint32_t c : order) std::printf(" %.3f", frequency[c]);
    std::printf("\n    {\n");
    for (uint32_t c : order)
      std::printf("        {%.9gf, %.9gf, %.9gf},\n", double(centres[c * kCodeFeatures]),
                  double(centres[c * kCodeFeatures + 1]), double(centres[c * kCodeFeatures + 2]));
    std::printf("    },\n");
  }
  std::printf("};\n");
  return 0;
}
