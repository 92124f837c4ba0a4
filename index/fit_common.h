// What the table fits (fit_letters, fit_codes) share: the SCOP40 domains of
// a search database with their classes, and k-means over residue features.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FitEntry {
  std::string sid, sccs;
  std::vector<float> values;  // the normalised two-value profile
};

// The entries of SEARCH_DB (qelMkDB --srvdb) with their sids from NAMES and
// classes from LOOKUP (sid TAB class.fold.superfamily.family).
bool readFitEntries(const char* dbPath, const char* namesPath, const char* lookupPath, std::vector<FitEntry>& entries);

// The entries of every second fold (fit_folds.h), which the tables are fitted on.
std::vector<const FitEntry*> fitFoldEntries(const std::vector<FitEntry>& all, size_t* foldCount, size_t* fitFoldCount);

// The nearest of count centres (dims floats each) by squared Euclidean
// distance, the lower one on ties.
uint32_t nearestCentre(const std::vector<float>& centres, uint32_t count, uint32_t dims, const float* point);

// k-means of n points (dims floats each, one after the other): the first
// centres spread by k-means++ from seed, then rounds of Lloyd's step.
std::vector<float> kMeans(const std::vector<float>& points, uint32_t dims, uint32_t count, uint32_t seed,
                          int rounds);
