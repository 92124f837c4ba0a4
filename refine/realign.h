// Dynamic-programming realignment of two superposed chains on the TM-score
// scale: pair (i, j) scores 1 / (1 + (d_ij / d0)^2), opening a gap costs
// gapOpen, extending it nothing, end gaps are free.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "aligned_pairs.h"

struct RealignScratch {
  std::vector<float> bx, by, bz, row, vPrev, vCur, pCol, wRow, mRow;
  std::vector<uint8_t> moves;
};

// Chain b is mapped by rigid onto chain a. Scores are single precision,
// each operation rounded on its own; ties go to the pair, then to the gap in
// b, then to the gap in a, and a gap leads back to the latest of equally good
// cells. The result replaces *out.
void realign(const ChainCoords& a, const ChainCoords& b, const Rigid& rigid, double d0, float gapOpen,
             RealignScratch& scratch, Alignment* out);

// The same with bonus added to the score of every pair whose labels (one per
// residue, e.g. secondary structure) agree.
void realignWithBonus(const ChainCoords& a, const ChainCoords& b, const Rigid& rigid, double d0, float gapOpen,
                      const std::string& labelsA, const std::string& labelsB, float bonus,
                      RealignScratch& scratch, Alignment* out);

// The same dynamic programming on any pair scores: fill(i, row) writes the
// scores of residue i of a against every residue of b into row.
void alignByRows(uint32_t la, uint32_t lb, float gapOpen, const std::function<void(uint32_t, float*)>& fill,
                 RealignScratch& scratch, Alignment* out);
