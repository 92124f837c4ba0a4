// One pass over a qelAvA matrix with its names file: the long table of
// selected partners (both directions of each pair) written as it goes, the
// pairs at or above a cluster threshold and, for the heat map, every pair's
// normalised score as a byte.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "clusters.h"
#include "names_file.h"
#include "pair_table.h"
#include "partners.h"
#include "score_background.h"
#include "table_writer.h"

struct AllPairsOptions {
  bool local = false;             // -sw matrix: normalise raw by the lengths
  std::ostream* pairsOut = nullptr;  // long table; nullptr: none
  TableFormat format = TableFormat::tsv;
  PartnerSelection selection;
  bool collectClusterPairs = false;
  float clusterMin = 0;           // pairs with norm >= clusterMin
  bool collectLevels = false;     // the heat map's bytes
  bool evalues = true;            // the long table's E-values, from each entry's background
  BackgroundOptions background;   // of those fits (its method picks the fallback model)
  double maxEvalue = NAN;         // keep partners with an E-value of at most this (NaN: all)
  bool keepBackgrounds = false;   // every entry's background in the scan
};

struct AllPairsScan {
  uint64_t entries = 0;
  uint64_t cells = 0;                    // matrix scores read
  std::vector<ScoredPair> clusterPairs;  // i < j, in matrix order
  std::vector<uint8_t> levels;           // upper triangle, row-major, see levelIndex
  uint64_t fallbackEntries = 0;          // entries whose E-values came from the fallback model
  uint64_t entriesWithoutEvalues = 0;    // ... that have none
  std::vector<ScoreBackground> backgrounds;  // by entry, with keepBackgrounds
};

// The table of the entries' backgrounds: entry name chain source location
// slope scale centre searched (see score_background.h).
void writeBackgroundTable(std::ostream& out, TableFormat format, const NamesFile& names,
                          const std::vector<ScoreBackground>& backgrounds);

// Byte level of a normalised score on the fixed scale [0, 1] (255 at 1).
uint8_t scoreLevel(float norm);

// Position of pair i < j in the upper triangle of n entries.
inline uint64_t levelIndex(uint64_t n, uint64_t i, uint64_t j) { return i * n - i * (i + 1) / 2 + (j - i - 1); }

// Heat maps are drawn for at most this many entries.
constexpr uint64_t kHeatMapMaxEntries = 5000;

// Reads the whole matrix. The long table's rows come grouped by i ascending,
// within i by raw descending, ties by j ascending. Each entry's E-values
// come from its background, fitted to an even sample of its scores
// (background_sample.h) once its last partner is read. False with a reason when
// it does not parse, its entry count differs from the names file's, or the
// heat map is asked for more than kHeatMapMaxEntries entries; the table
// written so far is then incomplete.
bool scanAllPairs(std::istream& matrix, const NamesFile& names, const AllPairsOptions& options, AllPairsScan* scan,
                  std::string* error);
