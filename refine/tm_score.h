// TM-score of paired C-alphas and the search for the superposition that
// maximises it (Zhang & Skolnick 2004): superpose on a seed fragment of the
// pairs, keep the pairs within a distance cutoff, superpose again on them
// until the kept set is stable; seeds of several lengths and positions.
#pragma once

#include <cstdint>
#include <vector>

#include "rigid_fit.h"

// d0 = 1.24 cbrt(L - 15) - 1.8, at least 0.5.
double tmD0(uint32_t length);

// How thoroughly the search tries seeds.
struct SearchPlan {
  uint32_t minSeed = 4;        // shortest seed fragment (halving from all pairs)
  uint32_t halvings = 32;      // at most this many halvings from all pairs
  uint32_t stepDivisor = 2;    // seeds of length l start every max(1, l / stepDivisor) pairs
  uint32_t maxIterations = 20; // superpositions per seed after the first
  double cutFloor = 0.0;       // kept pairs lie within max(d0, cutFloor)
};

// Seeds of 4 pairs and up, every eighth of their length: the TM-score of a
// fixed correspondence.
SearchPlan thoroughSearchPlan();
// The plan for the reported scores of a refined alignment (which also starts
// from the superposition it was aligned under).
SearchPlan fullSearchPlan();
// A lighter plan for the realignment iterations.
SearchPlan quickSearchPlan();

// Paired coordinates: pair k is (fixed[k], moving[k]).
struct PairedCoords {
  std::vector<double> fx, fy, fz, mx, my, mz;
  uint32_t size() const { return static_cast<uint32_t>(fx.size()); }
  Coords fixed() const { return Coords{fx.data(), fy.data(), fz.data()}; }
  Coords moving() const { return Coords{mx.data(), my.data(), mz.data()}; }
};

// Scratch of the search, reused across calls.
struct SearchScratch {
  std::vector<uint32_t> kept;
  std::vector<uint64_t> words;    // membership bits of a kept set
  std::vector<uint64_t> visited;  // digests of the kept sets met in this search
  std::vector<double> d2;
};

// The pairs [from, from + count) as arrays, and all of them.
PairArrays pairArrays(const PairedCoords& pairs, uint32_t from, uint32_t count);
PairArrays pairArrays(const PairedCoords& pairs);

// TM sum of every pair under rigid, with inv = 1 / d0^2; d2 receives the
// squared distances.
double tmSumUnder(const PairedCoords& pairs, const Rigid& rigid, double inv, double* d2);

// The pairs (indices) with d2 below cut^2; when fewer than three (or than
// n), the three closest instead, ties to the lower index, NaN last.
void keepWithin(const double* d2, uint32_t n, double cut, std::vector<uint32_t>& kept);

// The superposition fitted to the pairs with d2 below cut^2 (when fewer
// than three, the three closest, as keepWithin keeps them); *digest, when
// not null, identifies that set.
Rigid fitClose(const PairArrays& pairs, const double* d2, double cut, SearchScratch& scratch, uint64_t* digest);

// Best TM sum over the plan's seeds (divide by a length for the TM-score);
// *best receives its superposition (moving onto fixed). No pairs: 0 and the
// identity. Seeds are tried in a fixed order; a later seed replaces the best
// only when strictly better. A start superposition, when given, is tried
// first as one more seed.
double searchSuperposition(const PairedCoords& pairs, double d0, const SearchPlan& plan, Rigid* best,
                           SearchScratch& scratch, const Rigid* start = nullptr);
