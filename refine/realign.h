// Dynamic-programming realignment of two superposed chains on the TM-score
// scale: pair (i, j) scores 1 / (1 + (d_ij / d0)^2), opening a gap costs
// gapOpen, extending it nothing, end gaps are free (tm_kernels.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "aligned_pairs.h"
#include "tm_kernels.h"

struct RealignScratch {
  std::vector<float> ax, ay, az, bx, by, bz, labelA, labelB, work, endColumn, lastRow, best;
  std::vector<uint8_t> moves;
};

// Chain b is mapped by rigid onto chain a. Scores are single precision,
// each operation rounded on its own; the alignment ends at the first best
// cell of the last column (by row), else of the last row (by column); a gap
// leads back to the latest of equally good cells. The result replaces *out.
void realign(const ChainCoords& a, const ChainCoords& b, const Rigid& rigid, double d0, float gapOpen,
             RealignScratch& scratch, Alignment* out);

// The same with bonus (at least 0) added to the score of every pair whose
// labels (one per residue, e.g. secondary structure) agree.
void realignWithBonus(const ChainCoords& a, const ChainCoords& b, const Rigid& rigid, double d0, float gapOpen,
                      const std::string& labelsA, const std::string& labelsB, float bonus,
                      RealignScratch& scratch, Alignment* out);

// The best value of that dynamic programming without its alignment: a
// cheap look at how much of a the superposition brings near b, in order.
float lookUnder(const ChainCoords& a, const ChainCoords& b, const Rigid& rigid, double d0, float gapOpen,
                RealignScratch& scratch);

// lookUnder for count superpositions, kTmBatch at a time: the same bits.
void lookUnderAll(const ChainCoords& a, const ChainCoords& b, const Rigid* rigids, uint32_t count, double d0,
                  float gapOpen, RealignScratch& scratch, float* looks);

// The alignment of two label strings: a pair scores 1 where the labels
// agree, 0 where they differ; opening a gap costs gapOpen.
void alignLabels(const std::string& a, const std::string& b, float gapOpen, RealignScratch& scratch,
                 Alignment* out);
