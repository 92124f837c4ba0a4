// The long table of pairs: one row per entry and partner, with both names,
// both scores and the E-value of the partner's score against the entry's
// background. qelTable writes it from a matrix, qelAvATop and qelAvAMPI as
// they score.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "names_file.h"
#include "score_background.h"
#include "table_writer.h"

// i j name_i chain_i name_j chain_j raw norm evalue evalue_source
extern const std::vector<std::string> kPairColumns;

// One row of a table begun with kPairColumns: entry i (a), partner j (b).
// evalue NaN: empty E-value and source cells.
void writePairRow(TableSink* sink, uint32_t i, const NamesEntry& a, uint32_t j, const NamesEntry& b, float raw,
                  float norm, double evalue = NAN, BackgroundSource source = BackgroundSource::none);

// What --max-evalue keeps: every row when unset (NaN), else rows whose
// E-value is known and at most the limit.
inline bool withinEvalue(double evalue, double maxEvalue) { return std::isnan(maxEvalue) || evalue <= maxEvalue; }
