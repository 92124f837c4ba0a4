#include "rank_scores.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace qel {

namespace {

// Min and max of the scores at positions base .. base+leaves-1, as an
// implicit binary tree (node 1 is the root, leaf p at leaves + p - base).
// Only nodes that lie wholly inside a range whose tree is kept up to date
// are read, so stale nodes elsewhere do no harm.
struct ScoreTree {
  uint64_t base = 0;
  uint64_t leaves = 0;
  float* low = nullptr;
  float* high = nullptr;
};

struct Ranking {
  const float* scores;
  unsigned int* order;
  ScoreTree tree;
  uint64_t first;  // whole range handed to the ranking
  uint64_t last;
  uint64_t end;  // parts from here on need no sorting
  bool treeFailed = false;
  // Scratch of partitionByLists, one slot per position of the whole range
  // each; null when it could not be had.
  uint32_t* below = nullptr;
  uint32_t* above = nullptr;
};

// Ranges from this size on are partitioned from position lists.
constexpr uint64_t kListPartitionFrom = 64;

float scoreAt(const Ranking& r, uint64_t p) { return r.scores[r.order[p]]; }

void refreshParents(ScoreTree& t, uint64_t node) {
  for (node >>= 1; node >= 1; node >>= 1) {
    const float l0 = t.low[2 * node], l1 = t.low[2 * node + 1];
    const float h0 = t.high[2 * node], h1 = t.high[2 * node + 1];
    t.low[node] = l1 < l0 ? l1 : l0;
    t.high[node] = h1 > h0 ? h1 : h0;
  }
}

bool ensureTree(Ranking& r) {
  if (r.tree.low != nullptr) return true;
  if (r.treeFailed) return false;
  const uint64_t count = r.last - r.first + 1;
  uint64_t leaves = 1;
  while (leaves < count) leaves <<= 1;
  r.tree.base = r.first;
  r.tree.leaves = leaves;
  r.tree.low = static_cast<float*>(std::calloc(2 * leaves, sizeof(float)));
  r.tree.high = static_cast<float*>(std::calloc(2 * leaves, sizeof(float)));
  if (r.tree.low == nullptr || r.tree.high == nullptr) {
    std::free(r.tree.low);
    std::free(r.tree.high);
    r.tree.low = r.tree.high = nullptr;
    r.treeFailed = true;
    return false;
  }
  return true;
}

// Makes every node wholly inside [lo, hi] hold the current scores.
void buildTree(Ranking& r, uint64_t lo, uint64_t hi) {
  ScoreTree& t = r.tree;
  uint64_t a = t.leaves + (lo - t.base), b = t.leaves + (hi - t.base);
  for (uint64_t p = lo; p <= hi; ++p) t.low[t.leaves + p - t.base] = t.high[t.leaves + p - t.base] = scoreAt(r, p);
  while (a > 1) {
    a >>= 1;
    b >>= 1;
    for (uint64_t node = a; node <= b; ++node) {
      const float l0 = t.low[2 * node], l1 = t.low[2 * node + 1];
      const float h0 = t.high[2 * node], h1 = t.high[2 * node + 1];
      t.low[node] = l1 < l0 ? l1 : l0;
      t.high[node] = h1 > h0 ? h1 : h0;
    }
  }
}

void setLeaf(Ranking& r, uint64_t p) {
  ScoreTree& t = r.tree;
  const uint64_t leaf = t.leaves + p - t.base;
  t.low[leaf] = t.high[leaf] = scoreAt(r, p);
  refreshParents(t, leaf);
}

// Leftmost position in [x, y] of node's span [nodeLo, nodeHi] whose score is
// below pivot; y + 1 when there is none.
uint64_t firstBelow(const ScoreTree& t, uint64_t node, uint64_t nodeLo, uint64_t nodeHi, uint64_t x, uint64_t y,
                    float pivot) {
  if (nodeHi < x || nodeLo > y) return y + 1;
  if (x <= nodeLo && nodeHi <= y && !(t.low[node] < pivot)) return y + 1;
  if (nodeLo == nodeHi) return nodeLo;
  const uint64_t mid = nodeLo + (nodeHi - nodeLo) / 2;
  const uint64_t left = firstBelow(t, 2 * node, nodeLo, mid, x, y, pivot);
  if (left <= y) return left;
  return firstBelow(t, 2 * node + 1, mid + 1, nodeHi, x, y, pivot);
}

// Rightmost position in [x, y] whose score is above pivot; x - 1 when none.
uint64_t lastAbove(const ScoreTree& t, uint64_t node, uint64_t nodeLo, uint64_t nodeHi, uint64_t x, uint64_t y,
                   float pivot) {
  if (nodeHi < x || nodeLo > y) return x - 1;
  if (x <= nodeLo && nodeHi <= y && !(t.high[node] > pivot)) return x - 1;
  if (nodeLo == nodeHi) return nodeLo;
  const uint64_t mid = nodeLo + (nodeHi - nodeLo) / 2;
  const uint64_t right = lastAbove(t, 2 * node + 1, mid + 1, nodeHi, x, y, pivot);
  if (right + 1 > x) return right;
  return lastAbove(t, 2 * node, nodeLo, mid, x, y, pivot);
}

constexpr uint64_t kProbe = 8;

// First position in [from, to) whose score is below pivot, else to.
uint64_t scanUp(const Ranking& r, bool useTree, uint64_t from, uint64_t to, float pivot) {
  const uint64_t probeEnd = useTree && to - from > kProbe ? from + kProbe : to;
  for (; from < probeEnd; ++from)
    if (!(scoreAt(r, from) >= pivot)) return from;
  if (from == to) return to;
  const ScoreTree& t = r.tree;
  const uint64_t found = firstBelow(t, 1, t.base, t.base + t.leaves - 1, from, to - 1, pivot);
  return found;  // to when none: firstBelow gives (to - 1) + 1
}

// Last position in (downTo, from] whose score is above pivot, else downTo.
uint64_t scanDown(const Ranking& r, bool useTree, uint64_t from, uint64_t downTo, float pivot) {
  const uint64_t probeEnd = useTree && from - downTo > kProbe ? from - kProbe : downTo;
  for (; from > probeEnd; --from)
    if (!(scoreAt(r, from) <= pivot)) return from;
  if (from == downTo) return downTo;
  const ScoreTree& t = r.tree;
  return lastAbove(t, 1, t.base, t.base + t.leaves - 1, downTo + 1, from, pivot);
}

void exchange(Ranking& r, bool useTree, uint64_t a, uint64_t b) {
  if (a == b) return;
  std::swap(r.order[a], r.order[b]);
  if (useTree) {
    setLeaf(r, a);
    setLeaf(r, b);
  }
}

// One partition of [lo, hi] (hi > lo); returns i: the parts are [lo, i-1]
// and [i, hi].
uint64_t partition(Ranking& r, bool useTree, uint64_t lo, uint64_t hi) {
  const float pivot = scoreAt(r, lo);
  uint64_t i = lo + 1, j = hi;
  while (i < j) {
    i = scanUp(r, useTree, i, j, pivot);
    if (i >= j) break;
    j = scanDown(r, useTree, j, i, pivot);
    if (j <= i) break;
    exchange(r, useTree, i, j);
  }
  if (scoreAt(r, i) > pivot)
    exchange(r, useTree, i, lo);
  else
    exchange(r, useTree, i - 1, lo);
  return i;
}

// The same exchanges as partition's plain scans, found without a branch per
// score: the scans stop exactly at the scores below the pivot (from the
// left) and above it (from the right), and an exchange never moves a score
// that a later scan of the same partition would still look at. So the k-th
// exchange pairs the k-th such position from each end, as long as they have
// not met. Needs the scratch lists.
uint64_t partitionByLists(Ranking& r, uint64_t lo, uint64_t hi) {
  const float pivot = scoreAt(r, lo);
  uint32_t* below = r.below;
  uint32_t* above = r.above;
  // One pass from the right: above in scan order, below reversed.
  uint64_t belowCount = 0, aboveCount = 0;
  for (uint64_t p = hi; p > lo; --p) {
    const float score = scoreAt(r, p);
    const uint32_t offset = static_cast<uint32_t>(p - lo);
    above[aboveCount] = offset;
    below[belowCount] = offset;
    aboveCount += score > pivot;
    belowCount += score < pivot;
  }
  // j before exchange k; the first scan up stops short of hi.
  uint64_t j = hi, i = lo + 1;
  for (uint64_t k = 0;; ++k) {
    if (k >= belowCount || lo + below[belowCount - 1 - k] >= j) {
      i = j;
      break;
    }
    i = lo + below[belowCount - 1 - k];
    if (k >= aboveCount || lo + above[k] <= i) break;
    j = lo + above[k];
    std::swap(r.order[i], r.order[j]);
  }
  if (scoreAt(r, i) > pivot)
    std::swap(r.order[i], r.order[lo]);
  else
    std::swap(r.order[i - 1], r.order[lo]);
  return i;
}

bool uneven(uint64_t shorter, uint64_t total) { return shorter * 16 < total; }

void sortRange(Ranking& r, uint64_t lo, uint64_t hi, bool treeCurrent, uint64_t plainScanLimit) {
  while (hi > lo && lo < r.end) {
    const uint64_t size = hi - lo + 1;
    const bool useTree = treeCurrent && size > plainScanLimit;
    const uint64_t i = !useTree && size >= kListPartitionFrom && r.below != nullptr ? partitionByLists(r, lo, hi)
                                                                                    : partition(r, useTree, lo, hi);
    const uint64_t firstSize = i - lo, secondSize = hi - i + 1;
    const bool firstShorter = firstSize < secondSize;
    const uint64_t shorterSize = firstShorter ? firstSize : secondSize;
    const uint64_t longerSize = size - shorterSize;

    // The longer part keeps a current tree only when this split was uneven.
    bool longerTree = false;
    if (uneven(shorterSize, size) && longerSize > plainScanLimit) {
      longerTree = useTree;
      if (!longerTree && ensureTree(r)) {
        if (firstShorter)
          buildTree(r, i, hi);
        else
          buildTree(r, lo, i - 1);
        longerTree = true;
      }
    }
    if (firstShorter) {
      sortRange(r, lo, i - 1, false, plainScanLimit);
      lo = i;
    } else {
      sortRange(r, i, hi, false, plainScanLimit);
      hi = i - 1;
    }
    treeCurrent = longerTree;
  }
}

}  // namespace

void rankNumericScores(const float* scores, unsigned int* order, uint64_t lo, uint64_t hi, uint64_t plainScanLimit,
                       uint64_t needed) {
  if (hi <= lo || needed == 0) return;
  Ranking r{scores, order, {}, lo, hi, needed > hi - lo ? hi + 1 : lo + needed};
  const uint64_t size = hi - lo + 1;
  if (size >= kListPartitionFrom && size <= UINT32_MAX) {
    r.below = static_cast<uint32_t*>(std::malloc(size * sizeof(uint32_t)));
    r.above = static_cast<uint32_t*>(std::malloc(size * sizeof(uint32_t)));
    if (r.below == nullptr || r.above == nullptr) {
      std::free(r.below);
      std::free(r.above);
      r.below = r.above = nullptr;
    }
  }
  sortRange(r, lo, hi, false, plainScanLimit);
  std::free(r.tree.low);
  std::free(r.tree.high);
  std::free(r.below);
  std::free(r.above);
}

void rankScores(const float* scores, unsigned int* order, uint64_t count, uint64_t needed) {
  if (count < 2) return;
  unsigned int* last = order + count;
  const auto isNumber = [scores](unsigned int k) { return !std::isnan(scores[k]); };
  unsigned int* numericEnd = last;
  if (!std::all_of(order, last, isNumber)) numericEnd = std::stable_partition(order, last, isNumber);
  const uint64_t numeric = static_cast<uint64_t>(numericEnd - order);
  if (numeric >= 2) rankNumericScores(scores, order, 0, numeric - 1, kPlainScanLimit, needed);
}

}  // namespace qel
