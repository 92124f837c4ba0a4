/*
 * Checks that scores are ranked from highest to lowest in exactly the order a plain first-element
 * quicksort gives, including its unstable order among equal scores. The scores stay in place; a
 * vector of positions starts as 0, 1, 2 and so on and is permuted. Small cases have their order
 * written out, random ones are compared with referenceSort, and million-entry inputs run on a
 * small stack to bound the recursion depth. Partial rankings are compared with the start of the
 * whole one, and scores that are not numbers are expected at the end.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "qel.h"
#include "rank_scores.h"

namespace {

// The quicksort on the first element, step by step, without any shortcut.
void referenceSort(const std::vector<float>& s, std::vector<unsigned>& order, int64_t lo, int64_t hi) {
  if (hi <= lo) return;
  const float pivot = s[order[lo]];
  int64_t i = lo + 1, j = hi;
  // i passes scores that may stay in front and j passes scores that may stay behind; when both are
  // stuck, their entries are exchanged and both can move on. This needs real numbers: with a NaN
  // pivot both tests are false at each step and the loop would swap forever.
  while (i < j) {
    if (s[order[i]] >= pivot)
      ++i;
    else if (s[order[j]] <= pivot)
      --j;
    else
      std::swap(order[i], order[j]);
  }
  // The entry where i and j met may not have been compared with the pivot yet. If it is higher it
  // belongs in front, so the pivot takes its place; otherwise the pivot goes one place before it.
  // For scores {1, 2} the loop does not run, 2 > 1 holds, and the order becomes {1, 0}.
  if (s[order[i]] > pivot)
    std::swap(order[i], order[lo]);
  else
    std::swap(order[i - 1], order[lo]);
  // The pivot stays inside one of the two parts, yet both are shorter than the range because i is
  // at least lo + 1, so the recursion ends.
  referenceSort(s, order, lo, i - 1);
  referenceSort(s, order, j, hi);
}

std::vector<unsigned> identity(size_t n) {
  std::vector<unsigned> order(n);
  std::iota(order.begin(), order.end(), 0u);
  return order;
}

// The last argument is an inclusive index, so at least one score is needed: with none, size - 1
// would wrap to the largest unsigned value.
std::vector<unsigned> ranked(std::vector<float> scores) {
  std::vector<unsigned> order = identity(scores.size());
  qel::qsort(scores.data(), order.data(), 0, static_cast<unsigned>(scores.size() - 1));
  return order;
}

// Runs body on a thread with a small stack: deep recursion would crash it.
void onSmallStack(const std::function<void()>& body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // For a million entries, 512 KiB is about half a byte per entry, so recursion one level per
  // entry cannot fit.
  pthread_attr_setstacksize(&attr, 512 * 1024);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer pthread_create takes; the
  // body travels through the void pointer.
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
  // The join keeps body and what it captured by reference alive while the thread runs, and makes
  // its results ready for the caller.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

struct RankCase {
  std::vector<float> scores;
  std::vector<unsigned> order;
};

// Ties do not keep their input order. In the first case the two 5s come out as 1, 3 but the two 2s
// as 2, 0. For four equal scores the order goes from 0 1 2 3 to 2 1 0 3 and then to 1 2 0 3, where
// it stays.
TEST(Ranking, GivesTheProceduresOrder) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<RankCase> cases = {
      {{2, 5, 2, 5, 1}, {1, 3, 2, 0, 4}},
      {{4, 4, 4, 4}, {1, 2, 0, 3}},
      {{3, 1, 2}, {0, 2, 1}},
      {{1, 2}, {1, 0}},
      {{2, 1}, {0, 1}},
      {{-inf, 0, inf}, {2, 1, 0}},
      // Not-a-number scores go last; the numbers keep their own order.
      {{nan, 2, 5, 2, 5, 1}, {2, 4, 3, 1, 5, 0}},
      {{2, nan, 5, 2, nan, 5, 1}, {2, 5, 3, 0, 6, 1, 4}},
      {{nan, nan, nan}, {0, 1, 2}},
      {{nan, 7}, {1, 0}},
  };
  for (const RankCase& c : cases) EXPECT_EQ(ranked(c.scores), c.order);
}

TEST(Ranking, SortsOnlyTheGivenPart) {
  std::vector<float> scores = {9, 1, 2, 3, 0};
  std::vector<unsigned> order = identity(scores.size());
  // Both bounds are inclusive, so positions 1 to 3 are sorted while the 9 in front and the 0
  // behind keep their places.
  qel::qsort(scores.data(), order.data(), 1, 3);
  EXPECT_EQ(order, (std::vector<unsigned>{0, 3, 2, 1, 4}));
  // A range of one entry and a range whose end lies before its start must both leave the order
  // alone.
  qel::qsort(scores.data(), order.data(), 4, 4);
  qel::qsort(scores.data(), order.data(), 3, 2);
  EXPECT_EQ(order, (std::vector<unsigned>{0, 3, 2, 1, 4}));
}

// Many ties, runs and reversals, with the tree shortcut allowed from tiny
// ranges up, must still give exactly the procedure's order.
TEST(Ranking, EqualsTheStepByStepProcedure) {
  std::mt19937 random(7);
  for (int trial = 0; trial < 400; ++trial) {
    // The first 300 trials have 2 to 61 entries, the last 100 up to 3001.
    const size_t n = 2 + random() % (trial < 300 ? 60 : 3000);
    const int distinct = 1 + static_cast<int>(random() % 8);
    std::vector<float> scores(n);
    for (float& s : scores) s = static_cast<float>(static_cast<int>(random() % distinct));
    // Shape 0 keeps the scores as drawn, 1 is ascending, 2 is descending through the reverse
    // iterators, and 3 rises in groups of three equal scores (k / 3 is an integer division) with
    // each 17th entry replaced by a value from 0 to 4.
    const int shape = trial % 4;
    if (shape == 1) std::sort(scores.begin(), scores.end());
    if (shape == 2) std::sort(scores.rbegin(), scores.rend());
    if (shape == 3)
      for (size_t k = 0; k < n; ++k) scores[k] = static_cast<float>(k % 17 == 0 ? random() % 5 : k / 3);
    std::vector<unsigned> expected = identity(n);
    referenceSort(scores, expected, 0, static_cast<int64_t>(n) - 1);
    // The limit may change how the order is found but not the order itself, so one expected vector
    // serves the three values.
    for (uint64_t limit : {uint64_t{2}, uint64_t{16}, qel::kPlainScanLimit}) {
      std::vector<unsigned> order = identity(n);
      qel::rankNumericScores(scores.data(), order.data(), 0, n - 1, limit);
      ASSERT_EQ(order, expected) << "trial " << trial << " limit " << limit;
    }
  }
}

// The first needed entries of a partial ranking are those of the whole one,
// also where equal scores straddle the cut and on the million-entry shapes
// that use the score tree.
TEST(Ranking, APartialRankingGivesTheSameFirstEntries) {
  std::mt19937 random(9);
  for (int trial = 0; trial < 300; ++trial) {
    const size_t n = 2 + random() % (trial < 200 ? 80 : 5000);
    const int distinct = 1 + static_cast<int>(random() % 6);
    std::vector<float> scores(n);
    for (float& s : scores) s = static_cast<float>(static_cast<int>(random() % distinct));
    if (trial % 3 == 1) std::sort(scores.begin(), scores.end());
    std::vector<unsigned> expected = identity(n);
    referenceSort(scores, expected, 0, static_cast<int64_t>(n) - 1);
    // The counts cover no entries, one, a part, all but one, exactly all, and more than there are.
    for (uint64_t needed : {uint64_t{0}, uint64_t{1}, uint64_t{n / 3}, uint64_t{n - 1}, uint64_t{n}, uint64_t{n + 9}}) {
      std::vector<unsigned> order = identity(n);
      qel::rankScores(scores.data(), order.data(), n, needed);
      const size_t same = std::min<size_t>(needed, n);
      ASSERT_TRUE(std::equal(order.begin(), order.begin() + same, expected.begin()))
          << "trial " << trial << " needed " << needed;
      // Entries behind the cut may be in any order, but no position may be lost or appear twice.
      std::vector<unsigned> sorted = order;
      std::sort(sorted.begin(), sorted.end());
      ASSERT_EQ(sorted, identity(n)) << "a permutation, trial " << trial;
    }
  }
  const size_t million = 1000000;
  std::vector<float> equal(million, 0.25f), ascending(million);
  for (size_t k = 0; k < million; ++k) ascending[k] = static_cast<float>(k);
  std::vector<unsigned> equalOrder = identity(million), ascendingOrder = identity(million);
  onSmallStack([&] {
    qel::rankScores(equal.data(), equalOrder.data(), million, 100);
    qel::rankScores(ascending.data(), ascendingOrder.data(), million, 100);
  });
  const std::vector<unsigned> fullEqual = ranked(equal);
  EXPECT_TRUE(std::equal(equalOrder.begin(), equalOrder.begin() + 100, fullEqual.begin()));
  // The highest score is the last one, so rank 0 is position 999999 and rank 99 is position
  // 999900.
  for (unsigned r = 0; r < 100; ++r) EXPECT_EQ(ascendingOrder[r], million - 1 - r);
}

// The equal-score order: each pass ends with the pivot exchanged with the
// last-but-one entry, and the range shrinks by one.
std::vector<unsigned> equalScoresOrder(size_t n) {
  std::vector<unsigned> order = identity(n);
  // Needs n of at least 1, or n - 1 wraps. For n = 4 position 0 is exchanged with 2, then 1, then
  // itself, giving 1 2 0 3, the same as the written-out case for four equal scores.
  for (size_t hi = n - 1; hi >= 1; --hi) std::swap(order[0], order[hi - 1]);
  return order;
}

TEST(Ranking, MillionEqualOrSortedScoresStayShallowAndQuick) {
  const size_t n = 1000000;
  std::vector<float> equal(n, 0.25f), ascending(n), descending(n);
  // Whole numbers up to a million are exact in a float, so the ascending and descending scores
  // have no ties and just one right order.
  for (size_t k = 0; k < n; ++k) {
    ascending[k] = static_cast<float>(k);
    descending[k] = static_cast<float>(n - k);
  }
  std::vector<unsigned> equalOrder, ascendingOrder, descendingOrder;
  onSmallStack([&] {
    equalOrder = ranked(equal);
    ascendingOrder = ranked(ascending);
    descendingOrder = ranked(descending);
  });
  EXPECT_EQ(equalOrder, equalScoresOrder(n));
  std::vector<unsigned> reversed = identity(n);
  std::reverse(reversed.begin(), reversed.end());
  EXPECT_EQ(ascendingOrder, reversed);
  EXPECT_EQ(descendingOrder, identity(n));
}

// The numbers must rank as if the others were not there, so the reference runs on a list without
// them; it could not finish with NaN in its input.
TEST(Ranking, ScoresThatAreNotNumbersNeverStallTheSort) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::mt19937 random(11);
  for (int trial = 0; trial < 200; ++trial) {
    const size_t n = 1 + random() % 200;
    std::vector<float> scores(n);
    for (float& s : scores) s = random() % 3 == 0 ? nan : static_cast<float>(random() % 5);
    std::vector<unsigned> order = ranked(scores);
    std::vector<unsigned> numeric;
    for (unsigned k = 0; k < n; ++k)
      if (!std::isnan(scores[k])) numeric.push_back(k);
    std::vector<float> numericScores;
    for (unsigned k : numeric) numericScores.push_back(scores[k]);
    std::vector<unsigned> expected = identity(numeric.size());
    if (!numeric.empty()) referenceSort(numericScores, expected, 0, static_cast<int64_t>(numeric.size()) - 1);
    // expected holds positions in the shortened list, and numeric maps them back. For {nan, 7}
    // numeric is {1} and expected is {0}, so order[0] must be 1.
    for (size_t r = 0; r < numeric.size(); ++r) ASSERT_EQ(order[r], numeric[expected[r]]) << "trial " << trial;
    for (size_t r = numeric.size(); r < n; ++r) ASSERT_TRUE(std::isnan(scores[order[r]]));
  }
}

}  // namespace

// A database's worth of scores as a search gives them (spread values, a few
// repeated, zeros) ranked for the results sent: the first entries are the
// whole sort's, ties across the cut included.
TEST(Ranking, SearchSizedScoresForTheResultsSent) {
  std::mt19937 random(13);
  std::uniform_real_distribution<float> spread(0.0f, 40.0f);
  for (int trial = 0; trial < 6; ++trial) {
    std::vector<float> scores(20000);
    for (float& s : scores) s = random() % 10 == 0 ? 0.0f : spread(random);
    // Copying scores between random positions gives ties among values that would otherwise nearly
    // all differ.
    for (int k = 0; k < 300; ++k) scores[random() % scores.size()] = scores[random() % scores.size()];
    std::vector<unsigned> expected = identity(scores.size());
    referenceSort(scores, expected, 0, static_cast<int64_t>(scores.size()) - 1);
    for (uint64_t needed : {uint64_t{1}, uint64_t{100}, uint64_t{5000}}) {
      // Ranking permutes the order in place, so each count starts again from the identity.
      std::vector<unsigned> order = identity(scores.size());
      qel::rankScores(scores.data(), order.data(), scores.size(), needed);
      ASSERT_TRUE(std::equal(order.begin(), order.begin() + needed, expected.begin()))
          << "trial " << trial << " needed " << needed;
    }
  }
}
