// Superposition-driven refinement of one pair of chains (after Zhang &
// Skolnick's TM-align, 2005): from many starting alignments and
// superpositions, find the superposition of best TM-score, realign on the
// TM-score scale under it, and repeat while the TM-score grows. The best
// alignment of all starts by the TM-score of the shorter chain is searched
// once more for the superposition of best TM-score by that chain, and
// scored under it by either chain's length.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "aligned_pairs.h"
#include "fragment_starts.h"
#include "realign.h"
#include "refine_chain.h"
#include "tm_score.h"

// Where a refined alignment started.
enum class StartKind : uint8_t {
  LocalProfile,         // the local profile method's path (-sw2)
  GlobalProfile,        // the global profile method's path (-nw2)
  Gapless,              // a gapless threading
  SecondaryStructure,   // the alignment of the secondary structures
  Mixed,                // secondary structure plus distance under the best start so far
  Fragment,             // a superposition of two fragments
};
constexpr uint32_t kStartKinds = 6;
const char* startKindName(StartKind kind);

struct RefineOptions {
  float gapOpen = -0.6f;        // realignment gap-open value
  uint32_t maxRounds = 10;      // realignments per start at most
  double closeDistance = 5.0;   // pairs within it count for RMSD and aligned length
  bool profileStarts = true;    // the local and global profile paths
  bool gaplessStarts = true;
  uint32_t gaplessCount = 3;    // gapless threadings taken through the iteration
  bool secondaryStructureStarts = true;  // alone and mixed with distance
  uint32_t iteratedStarts = 4;  // of these alignment starts, the best by their first TM sum are iterated
  double iterateWithin = 0.95;  // a start's iteration stops when its TM sum falls below this share of the best
  bool fragmentStarts = true;
  double fragmentsBelow = 0.6;  // fragment starts only while the TM-score (by the shorter chain) is below this
  uint32_t fragmentCount = 6;   // fragment superpositions taken through the iteration
  FragmentSearch fragments;
  SearchPlan iterationPlan = quickSearchPlan();  // the superposition search of every realignment
};

struct RefineResult {
  Alignment pairs;              // the refined alignment (a's index first)
  double tmByA = 0.0;           // TM-score normalised by the length of a
  double tmByB = 0.0;           // ... by the length of b
  double rmsd = 0.0;            // of the close pairs, fitted on them alone
  uint32_t alignedLength = 0;   // pairs within closeDistance under superposition
  Rigid superposition;          // maps b onto a; both scores are over the pairs under it
  StartKind start = StartKind::LocalProfile;  // where the chosen alignment started
};

// What each kind of start reached (TM sum of the shorter chain's d0 after
// its iteration, -1 when it had none): for measuring the starts.
struct RefineTrace {
  std::array<double, kStartKinds> bestSum{};
};

struct RefineScratch {
  PairedCoords paired;
  SearchScratch search;
  RealignScratch realign;
  Alignment trial;
};

// Refines a against b from every start. The pair is computed one way (the
// shorter chain first; equal lengths by their coordinates' bits), so
// swapping a and b swaps the two scores and the pairs and gives the inverse
// superposition, bit for bit. A chain with a coordinate that is not finite
// or beyond 10^4 Å (coordinate_check.h) gives the empty result (scores 0).
// Deterministic: the same inputs give the same bits whatever ran before on
// the scratch. Every loop has a fixed bound.
RefineResult refinePair(const RefineChain& a, const RefineChain& b, const RefineOptions& options,
                        RefineScratch& scratch, RefineTrace* trace = nullptr);

// A 64-bit digest (FNV-1a over the bytes) of a result's alignment and
// superposition and, when given, of what every kind of start reached: two
// builds that refine alike give equal digests.
uint64_t refineDigest(const RefineResult& result, const RefineTrace* trace = nullptr);

// The pairs of alignment as paired coordinates (a fixed, b moving).
void pairCoords(const ChainCoords& a, const ChainCoords& b, const Alignment& alignment, PairedCoords* out);

// TM-score of a fixed correspondence normalised by length (its own d0),
// maximised over superpositions with the thorough search; *rigid its
// superposition when not null.
double tmScoreOfAlignment(const ChainCoords& a, const ChainCoords& b, const Alignment& alignment,
                          uint32_t length, Rigid* rigid = nullptr);
