/*
 * One forward pass feeds partner lists, background samples, cluster pairs and level bytes from the
 * same scores. Each score is offered to both entries of its pair, so an entry's list and sample
 * are complete once its own row is read. They are then taken, given E-values and written before
 * the next row, which keeps the table in entry order. The first row fixes the entry count, so size
 * checks and allocation happen there, before any score is used.
 */
#include "all_pairs_scan.h"

#include <cmath>
#include <ostream>

#include "ava_matrix.h"
#include "background_sample.h"
#include "normalised_score.h"

uint8_t scoreLevel(float norm) {
  // The negated test also sends NaN to 0, and the cut at 1 keeps the byte from wrapping. In
  // between, values round to nearest: 0.5 gives 127.5, stored as 128.
  if (!(norm > 0.0f)) return 0;
  if (norm >= 1.0f) return 255;
  return static_cast<uint8_t>(std::lround(norm * 255.0f));
}

namespace {

void writePartners(TableSink* sink, const NamesFile& names, uint32_t i, const std::vector<Partner>& partners,
                   const ScoreBackground& background, double maxEvalue) {
  for (const Partner& p : partners) {
    // The E-value combines the background of i with the length of the partner, so one pair can get
    // different values in its two directions and pass the limit in only one.
    const double evalue = profileEvalue(background, p.raw, names.entries[p.entry].residues);
    if (!withinEvalue(evalue, maxEvalue)) continue;
    writePairRow(sink, i, names.entries[i], p.entry, names.entries[p.entry], p.raw, p.norm, evalue,
                 background.source);
  }
}

}  // namespace

bool scanAllPairs(std::istream& matrix, const NamesFile& names, const AllPairsOptions& options, AllPairsScan* scan,
                  std::string* error) {
  *scan = AllPairsScan();
  TableSink sink;
  if (options.pairsOut) beginTable(&sink, *options.pairsOut, options.format, kPairColumns);
  PartnerLists lists;
  BackgroundSamples samples;
  // E-values go only into the long table; without it nothing is sampled or fitted, and
  // scan->backgrounds stays empty even with keepBackgrounds.
  const bool evalues = options.pairsOut && options.evalues;
  AvaMatrixReader reader;
  startAvaMatrix(&reader, matrix);
  std::vector<float> scores;
  std::vector<uint32_t> lengths;
  for (const NamesEntry& e : names.entries) lengths.push_back(e.residues);
  for (;;) {
    const AvaRead read = readAvaRow(&reader, &scores, error);
    if (read == AvaRead::error) return false;
    if (read == AvaRead::end) break;
    // readAvaRow has already counted this row, hence the minus one.
    const uint64_t i = reader.row - 1;
    if (i == 0) {
      const uint64_t n = reader.entries;
      // Matrix positions index names and lengths from here on, so the counts must agree before the
      // first lookup.
      if (n != names.entries.size()) {
        *error = "the matrix has " + std::to_string(n) + " entries, the names file " +
                 std::to_string(names.entries.size());
        return false;
      }
      if (options.collectLevels) {
        if (n > kHeatMapMaxEntries) {
          *error = "a heat map of " + std::to_string(n) + " entries: at most " + std::to_string(kHeatMapMaxEntries);
          return false;
        }
        // One byte per pair i < j: 4 entries need 6, and levelIndex(4, 1, 3) = 4 - 1 + 1 = 4.
        scan->levels.assign(n * (n - 1) / 2, 0);
      }
      scan->entries = n;
      if (options.pairsOut) startPartnerLists(&lists, n, options.selection);
      if (evalues) startBackgroundSamples(&samples, n);
    }
    const uint32_t li = lengths[i];
    // The last entry's row has no scores, so this loop is skipped, yet the entry is still written
    // below with partners from earlier rows.
    for (size_t k = 0; k < scores.size(); ++k) {
      const uint64_t j = i + 1 + k;
      const float raw = scores[k];
      const float norm = normalisedScore(options.local, raw, li, lengths[j]);
      if (options.pairsOut) {
        offerPartner(&lists, static_cast<uint32_t>(i), {static_cast<uint32_t>(j), raw, norm});
        offerPartner(&lists, static_cast<uint32_t>(j), {static_cast<uint32_t>(i), raw, norm});
      }
      if (evalues)
        offerSamplePair(&samples, static_cast<uint32_t>(i), static_cast<uint32_t>(j), raw, li, lengths[j]);
      if (options.collectClusterPairs && norm >= options.clusterMin)
        scan->clusterPairs.push_back({static_cast<uint32_t>(i), static_cast<uint32_t>(j), raw, norm});
      if (options.collectLevels) scan->levels[levelIndex(scan->entries, i, j)] = scoreLevel(norm);
    }
    scan->cells += scores.size();
    // Entry i has every partner now: those below it came with earlier rows.
    if (options.pairsOut) {
      const uint32_t entry = static_cast<uint32_t>(i);
      ScoreBackground background;
      if (evalues) {
        background = takeEntryBackground(&samples, entry, li, options.background);
        scan->fallbackEntries += background.source == BackgroundSource::fallback;
        scan->entriesWithoutEvalues += background.source == BackgroundSource::none;
        if (options.keepBackgrounds) scan->backgrounds.push_back(background);
      }
      writePartners(&sink, names, entry, takePartners(&lists, entry), background, options.maxEvalue);
    }
  }
  // An empty matrix never enters the first-row check, so its mismatch with a non-empty names file
  // is caught here.
  if (reader.entries == 0 && !names.entries.empty()) {
    *error = "the matrix is empty, the names file has " + std::to_string(names.entries.size()) + " entries";
    return false;
  }
  if (options.pairsOut) endTable(&sink);
  return true;
}

void writeBackgroundTable(std::ostream& out, TableFormat format, const NamesFile& names,
                          const std::vector<ScoreBackground>& backgrounds) {
  TableSink sink;
  beginTable(&sink, out, format,
             {"entry", "name", "chain", "source", "location", "slope", "scale", "centre", "searched"});
  for (size_t k = 0; k < backgrounds.size() && k < names.entries.size(); ++k) {
    const ScoreBackground& b = backgrounds[k];
    const bool known = b.source != BackgroundSource::none;
    // Without a background the five fitted numbers become empty cells, while searched is still
    // written.
    auto number = [&](double v) { return known ? numberCell(v) : emptyCell(); };
    writeRow(&sink, {integerCell(static_cast<int64_t>(k)), textCell(names.entries[k].path),
                     textCell(names.entries[k].chain), textCell(backgroundSourceName(b.source)), number(b.location),
                     number(b.slope), number(b.scale), number(b.centre), integerCell(static_cast<int64_t>(b.searched))});
  }
  endTable(&sink);
}
