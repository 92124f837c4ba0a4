// One in-process comparison of two chains, made as qelOvO makes it: profiles
// of the method's widths (divided by their means for the local methods), the
// method's alignment with the full-matrix aligners, and what follows from
// the aligned pairs: counts, scores, RMSD, the superposition of the aligned
// C-alphas and its TM-scores.
//
// Roles: chain a is the aligner's first chain, which in qelOvO is its SECOND
// file; b is qelOvO's first file. The superposition moves b onto a.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "aligned_pair.h"
#include "alignment_path.h"
#include "chain.h"
#include "methods.h"
#include "structure_chain.h"

// x' = rotation x + translation takes a point of b into a's frame.
struct Superposition {
  double rotation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double translation[3] = {0, 0, 0};
};

struct ChainComparison {
  AlignmentPath path;               // the aligner's columns, right to left
  std::vector<AlignedPair> pairs;   // the paired columns, left to right: residue a of a, b of b
  uint32_t lengthA = 0;
  uint32_t lengthB = 0;
  int32_t length = 0;               // aligned pairs (qelOvO's "Alignment length")
  int32_t identity = 0;             // pairs with equal letters
  float percentage = 0.0f;          // identity * 100 / length, as qelOvO prints it
  float score = 0.0f;               // raw score of the method
  float normalisedScore = 0.0f;     // see normalised_score.h
  double rmsd = 0.0;                // fast_rmsd of the paired C-alphas, as qelOvO
  Superposition superposition;      // of the paired C-alphas, b onto a
  double tmScoreA = 0.0;            // TM-score of the pairs under it, by a's length
  double tmScoreB = 0.0;            // the same by b's length
};

// Compares a and b with the method. False with a reason (chain shorter than
// two residues, letters and points of different counts, matrix too large).
bool compareChains(const ProfileMethod& method, const StructureChain& a, const StructureChain& b,
                   ChainComparison* out, std::string* error);

// The same from records with coordinates and letters; their profile values
// are ignored (recomputed with the method's widths).
bool compareSeqs(const ProfileMethod& method, const _seq& a, const _seq& b, ChainComparison* out,
                 std::string* error);

// d0 of the TM-score for a chain of length residues (Zhang and Skolnick
// 2004): 1.24 * cbrt(length - 15) - 1.8, at least 0.5.
double tmScoreD0(uint32_t length);

// The point p of b moved by s.
_point superposed(const Superposition& s, const _point& p);

// Sum over the pairs of 1 / (1 + (d / d0)^2), d the distance of a's C-alpha
// from b's moved by s, divided by normLength with d0 = tmScoreD0(normLength).
// This scores the given pairs under the given superposition; it does not
// search for the superposition that maximises it. 0 when normLength is 0.
double tmScoreOfPairs(const _point* a, const _point* b, const std::vector<AlignedPair>& pairs,
                      const Superposition& s, uint32_t normLength);
