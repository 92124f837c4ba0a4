// Superpositions of fragment pairs as starts. A fragment of a of each
// length, at every multiple of that length, is superposed on fragments of b
// of the same length at a fixed step; each superposition is judged by a
// cheap look (the best value of the TM-score dynamic programming, look.h) on
// coarse chains with a wide d0, the best and their neighbours in b again on
// finer chains, and the best of those at full resolution.
#pragma once

#include <cstdint>
#include <vector>

#include "aligned_pairs.h"
#include "realign.h"

// Means of consecutive blocks of residues (a last short block is left out).
ChainCoords blockMeans(const ChainCoords& chain, uint32_t block);

// A chain at the resolutions of the fragment search.
struct CoarseChains {
  ChainCoords blocks8, blocks4, blocks2;
};
CoarseChains coarseChains(const ChainCoords& chain);

struct FragmentSearch {
  std::vector<uint32_t> lengths{8, 16, 32};
  uint32_t stepB = 8;           // fragments of b start every stepB residues
  uint32_t maxPerLength = 24;   // at most this many fragments of a per length (evenly spread)
  // A short a: fragments of a every half length, of b every stepB / 2 (below
  // denserBelow stepB / 4), more lengths, and the first two looks on blocks
  // of 4 and 2.
  uint32_t denseBelow = 130;
  uint32_t denserBelow = 80;
  std::vector<uint32_t> denseLengths{8, 12, 16, 24, 32};
  bool finerWhenDense = true;
  double coarseD0Scale = 3.0;   // d0 of the coarse looks, in units of d0
  bool framesFirst = true;      // the first looks use fragment frames instead of least-squares fits
  uint32_t keepFirst = 40;      // best first looks looked at again one resolution finer, with neighbours
  uint32_t keepSecond = 24;     // best of those looked at on blocks of 2
  double thirdD0Scale = 1.0;    // d0 of the look on blocks of 2, in units of d0
  uint32_t keepThird = 12;      // best of those looked at in full (0: all of them, without blocks of 2)
};

// The count best superpositions (b onto a) by the full look, best first
// (ties to the earlier candidate), none two from fragment pairs on nearly
// the same diagonal that overlap in a.
std::vector<Rigid> fragmentSuperpositions(const ChainCoords& a, const ChainCoords& b, const CoarseChains& coarseA,
                                          const CoarseChains& coarseB, double d0, float gapOpen, uint32_t count,
                                          const FragmentSearch& search, RealignScratch& scratch);
