// Superposition-driven refinement of one pair of chains (after Zhang &
// Skolnick's TM-align, 2005): from each starting alignment, find the
// superposition of best TM-score, realign on the TM-score scale under it,
// and repeat while the TM-score grows; the best alignment of all starts is
// scored by either chain's length.
#pragma once

#include <cstdint>
#include <vector>

#include "aligned_pairs.h"
#include "realign.h"
#include "tm_score.h"

struct RefineOptions {
  float gapOpen = -0.6f;        // realignment gap-open value
  uint32_t maxRounds = 8;       // realignments per start at most
  double closeDistance = 5.0;   // pairs within it count for RMSD and aligned length
  bool gaplessStarts = true;    // also start from the best gapless threadings
  uint32_t gaplessCount = 2;    // how many of them
  bool secondaryStructureStart = true;  // also the secondary-structure starts (alone and mixed)
  uint32_t iteratedStarts = 3;  // realignment rounds run from this many best starts
};

struct RefineResult {
  Alignment pairs;              // the refined alignment
  double tmByA = 0.0;           // TM-score normalised by the length of a
  double tmByB = 0.0;           // ... by the length of b
  double rmsd = 0.0;            // of the close pairs, fitted on them alone
  uint32_t alignedLength = 0;   // pairs within closeDistance under superposition
  Rigid superposition;          // maps b onto a: that of the score by the shorter chain
};

struct RefineScratch {
  PairedCoords paired;
  SearchScratch search;
  RealignScratch realign;
  Alignment trial;
};

// Refines the given starting alignments (each increasing in both indices;
// empty ones are skipped) of a against b. Deterministic: the same inputs give
// the same bits whatever ran before on the scratch. A chain with a
// coordinate that is not finite or beyond 10^4 Å (coordinate_check.h) gives
// the empty result.
RefineResult refinePair(const ChainCoords& a, const ChainCoords& b, const std::vector<Alignment>& starts,
                        const RefineOptions& options, RefineScratch& scratch);

// The pairs of alignment as paired coordinates (a fixed, b moving).
void pairCoords(const ChainCoords& a, const ChainCoords& b, const Alignment& alignment, PairedCoords* out);

// TM-score of a fixed correspondence normalised by length (its own d0),
// maximised over superpositions with the thorough search; *rigid its
// superposition when not null.
double tmScoreOfAlignment(const ChainCoords& a, const ChainCoords& b, const Alignment& alignment,
                          uint32_t length, Rigid* rigid = nullptr);
