// Partners of each entry kept for the all-pairs table: those that pass the
// score minimums, at most the top K of each entry. Memory follows what is
// kept, not the number of pairs.
#pragma once

#include <cstdint>
#include <vector>

struct Partner {
  uint32_t entry = 0;  // the partner's index
  float raw = 0;
  float norm = 0;
};

// Table order: raw descending, ties by index ascending.
inline bool betterPartner(const Partner& x, const Partner& y) {
  return x.raw > y.raw || (x.raw == y.raw && x.entry < y.entry);
}

// By the normalised score: norm descending, then raw, then index ascending.
inline bool betterPartnerByNorm(const Partner& x, const Partner& y) {
  return x.norm > y.norm || (x.norm == y.norm && betterPartner(x, y));
}

struct PartnerSelection {
  uint32_t top = 0;        // 0: no limit
  bool byNorm = false;     // rank (and keep the top K) by norm instead of raw
  bool useMinRaw = false;  // keep raw >= minRaw
  float minRaw = 0;
  bool useMinNorm = false; // keep norm >= minNorm
  float minNorm = 0;
};

inline bool passes(const PartnerSelection& s, float raw, float norm) {
  return (!s.useMinRaw || raw >= s.minRaw) && (!s.useMinNorm || norm >= s.minNorm);
}

struct PartnerLists {
  PartnerSelection selection;
  std::vector<std::vector<Partner>> lists;  // by entry; a heap (worst first) when top > 0
};

void startPartnerLists(PartnerLists* p, uint64_t entries, const PartnerSelection& selection);

// Offers a partner to entry; kept if it passes and is among the top K so far.
void offerPartner(PartnerLists* p, uint32_t entry, const Partner& partner);

// The kept partners of entry in table order; entry's list is released.
std::vector<Partner> takePartners(PartnerLists* p, uint32_t entry);
