// The table of selected pairs from the candidates every rank kept.
#pragma once

#include <vector>

#include "names_file.h"
#include "pair_scores.h"
#include "pair_selection.h"

// Collective: rank 0 gathers every rank's candidates and background samples,
// a run of entries at a time, fits each entry's background, selects and
// writes the table with writeAll (names are needed on rank 0 only).
void gatherAndWriteTable(const CandidateStore& store, const ProfileSet& set, bool local, unsigned dim,
                         double maxEvalue, const std::vector<NamesEntry>& names, int rank, int ranks);
