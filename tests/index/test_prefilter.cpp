// The prefilter: the similar words of a query, the ungapped diagonal score,
// scores that do not depend on the threads, a member found by itself and by
// a moved copy, and the choice of candidates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>

#include "candidate_choice.h"
#include "engine_profiles.h"
#include "index_fixtures.h"
#include "prefilter.h"
#include "profile_letters.h"

namespace {

TEST(SimilarWords, AreExactlyTheWordsAtOrAboveTheScore) {
  // One member of 40 residues, so 40 letters. The scores are computed from these letters, with no
  // index built.
  const FixtureDb db = fixtureDb(1, {40}, 5);
  std::vector<uint8_t> letters(40);
  profileLetters(db.members[0].data(), 40, letters.data());
  for (int minimum : {22, 30, 40}) {
    const std::vector<QueryWord> words = similarWords(letters.data(), 40, minimum);
    // Position 1 is the lowest allowed start, because residue 0 begins no word. The other two
    // sample the middle and the far end of the 40 letters.
    for (uint32_t position : {1u, 17u, 34u}) {
      std::set<uint32_t> listed;
      for (const QueryWord& w : words)
        if (w.position == position) {
          // insert() returns false in second for a word already in the set, so a duplicate at this
          // position fails here instead of vanishing into the set.
          EXPECT_TRUE(listed.insert(w.word).second) << "word listed twice";
          int score = 0;
          // A word packs four bits per letter with the first letter highest, so letter k sits at
          // shift 4 * (kWordLength - 1 - k) and the last letter at shift 0. The reported score has
          // to be the plain sum of the letter pair scores.
          for (uint32_t k = 0; k < kWordLength; ++k)
            score += kLetterScores[letters[position + k]][(w.word >> (4 * (kWordLength - 1 - k))) & 15];
          EXPECT_EQ(w.score, score);
        }
      // Brute force over the whole word space. Each word that reaches the minimum must be in the
      // list, and the count is kept for the comparison below.
      size_t expected = 0;
      for (uint32_t word = 0; word < kWordCount; ++word) {
        int score = 0;
        for (uint32_t k = 0; k < kWordLength; ++k)
          score += kLetterScores[letters[position + k]][(word >> (4 * (kWordLength - 1 - k))) & 15];
        if (score >= minimum) {
          ++expected;
          EXPECT_TRUE(listed.count(word)) << "position " << position << " misses word " << word;
        }
      }
      // The loop has shown that no qualifying word is missing. Equal counts then rule out extra
      // words, so together the two checks prove the sets equal.
      EXPECT_EQ(listed.size(), expected) << "position " << position << ", minimum " << minimum;
    }
  }
  // No word runs past the end or over residue 0.
  for (const QueryWord& w : similarWords(letters.data(), 40, 22)) {
    EXPECT_GE(w.position, 1u);
    EXPECT_LE(w.position + kWordLength, 40u);
  }
  // Six letters leave no room for a word once residue 0 is excluded. The minimum of 0 is below
  // those used above, so that length and not score is what empties the list.
  EXPECT_TRUE(similarWords(letters.data(), 6, 0).empty());
}

// The best sum of consecutive cell values along the diagonal, tried over
// every stretch, in double.
double bestStretch(const std::vector<float>& q, const std::vector<float>& e, int32_t diagonal) {
  // A profile holds two floats per residue, hence the halved sizes.
  const int32_t lq = int32_t(q.size() / 2), le = int32_t(e.size() / 2);
  std::vector<double> cells;
  // A cell compares residue j of the query and i = j - diagonal of the entry, and also the
  // residues before them. Both indexes therefore start at 1, and a diagonal of 30 pairs query
  // residue 31 with entry residue 1.
  for (int32_t j = 1; j < lq; ++j) {
    const int32_t i = j - diagonal;
    if (i < 1 || i >= le) continue;
    // Differences between the steps from the previous residue count three times, differences
    // between the values themselves once. Identical stretches give d = 0 and a cell of 1; a cell
    // turns negative once d exceeds 1 / 0.41, about 2.44.
    double d = 0;
    for (int k = 0; k < 2; ++k)
      d += 3 * std::fabs((e[2 * i + k] - e[2 * i - 2 + k]) - (q[2 * j + k] - q[2 * j - 2 + k])) +
           std::fabs(e[2 * i + k] - q[2 * j + k]) + std::fabs(e[2 * i - 2 + k] - q[2 * j - 2 + k]);
    cells.push_back(1 - 0.41 * d);
  }
  // Starting at 0 admits the empty stretch, so a diagonal with no cells or with none above zero
  // scores 0 and not a negative number.
  double best = 0;
  for (size_t a = 0; a < cells.size(); ++a) {
    double sum = 0;
    // sum grows in place while best follows it. Cells 1, -0.5, 1 give running sums 1, 0.5, 1.5
    // from the first start, so a dip is crossed when the gain after it is larger.
    for (size_t b = a; b < cells.size(); ++b) best = std::max(best, sum += cells[b]);
  }
  return best;
}

TEST(DiagonalScore, IsTheBestStretchOfCellValues) {
  const FixtureDb db = fixtureDb(3, {90, 140, 7}, 21);
  const std::vector<float>& query = db.members[1];
  // The diagonals include ones with no cells: at -200 the entry index would start at 201, past
  // every entry, and at 139 or 140 it stays below 1. The entry of 7 residues tests very short
  // overlaps.
  for (const std::vector<float>& entry : db.members)
    for (int32_t diagonal : {-200, -100, -5, 0, 1, 30, 120, 139, 140}) {
      const double expected = bestStretch(query, entry, diagonal);
      const float got = diagonalScore(query.data(), 140, entry.data(), uint32_t(entry.size() / 2), diagonal);
      // The reference sums in double, so the tolerance is relative for large scores and becomes an
      // absolute 0.001 for scores up to 1.
      EXPECT_NEAR(got, expected, 1e-3 * std::max(1.0, expected)) << "diagonal " << diagonal;
    }
  // Itself on diagonal 0: every cell is 1.
  EXPECT_EQ(diagonalScore(query.data(), 140, query.data(), 140, 0), 139.0f);
}

TEST(PrefilterScores, DoNotDependOnTheThreads) {
  // Enough entries for many parts: 300 chains, repeated.
  const FixtureDb base = fixtureDb(300, {30, 60, 95, 140}, 40);
  FixtureDb db;
  for (uint32_t k = 0; k < 120000; ++k) {
    // 7 shares no factor with 300, so each run of 300 entries uses every base chain once, in a
    // shuffled order. The 120000 entries are 400 copies of the set.
    const std::vector<float>& m = base.members[(k * 7) % base.members.size()];
    // A record is the first residue and the length, both in residues. It must be added before the
    // values are appended, because the current size of values gives the start.
    db.records.insert(db.records.end(), {uint32_t(db.values.size() / 2), uint32_t(m.size() / 2)});
    db.values.insert(db.values.end(), m.begin(), m.end());
    // Entries go to the builder in the same order as the records, so an entry number from the
    // index also selects the right record.
    addIndexEntry(&db.builder, m.data(), uint32_t(m.size() / 2));
  }
  WordIndex index;
  std::string error;
  ASSERT_TRUE(buildIndex(db.builder, &index, &error)) << error;
  const EntryProfiles profiles{db.records.data(), db.values.data()};
  const std::vector<float> query = memberProfile(wanderingChain(120, 40 + 3));
  // Without a pool the calling thread does all the work, which gives the reference for the runs
  // with helpers.
  const std::vector<EntryScore> alone = prefilterScores(index, profiles, query.data(), 120, PrefilterSettings(), nullptr);
  ASSERT_FALSE(alone.empty());
  for (unsigned helpers : {1u, 3u, 8u}) {
    WorkerPool pool(helpers);
    const std::vector<EntryScore> shared = prefilterScores(index, profiles, query.data(), 120, PrefilterSettings(), &pool);
    ASSERT_EQ(shared.size(), alone.size()) << helpers << " helpers";
    for (size_t k = 0; k < alone.size(); ++k) {
      EXPECT_EQ(shared[k].entry, alone[k].entry);
      // The bytes are compared because == would accept 0.0 for -0.0. Float sums depend on the
      // order of addition, so equal bits show that the split into parts leaves the arithmetic
      // unchanged.
      EXPECT_EQ(std::memcmp(&shared[k].score, &alone[k].score, sizeof(float)), 0);
    }
  }
}

TEST(PrefilterCandidates, FindAMemberAndAMovedCopyOfIt) {
  const FixtureDb db = fixtureDb(300, {80, 120, 200, 260}, 60);
  WordIndex index;
  std::string error;
  ASSERT_TRUE(buildIndex(db.builder, &index, &error)) << error;
  const EntryProfiles profiles{db.records.data(), db.values.data()};
  PrefilteredSearchSettings settings;
  // With the cell floor off, the floor guarantees just three of the 300 entries. Being chosen then
  // depends on the scores and not on a floor that takes in the whole database.
  settings.candidates.floorEntries = 3;
  settings.candidates.floorCells = 0;
  WorkerPool pool(3);
  for (uint32_t member : {0u, 77u, 150u, 299u}) {
    const uint32_t n = uint32_t(db.members[member].size() / 2);
    std::vector<uint32_t> chosen = prefilterCandidates(index, profiles, db.members[member].data(), n, 1, settings, &pool);
    ASSERT_FALSE(chosen.empty());
    // Candidates come best first, so a member searched with its own profile must lead the list.
    EXPECT_EQ(chosen.front(), member);
    // Coordinates moved by 0.5 A: the member is still among the first three.
    // Coordinates moved by 0.5 A: the member is still among the first three.
    const std::vector<float> profile = movedMemberProfile(n, 60 + member, member);
    chosen = prefilterCandidates(index, profiles, profile.data(), n, 1, settings, &pool);
    // The min keeps resize() from growing a shorter list. Growth would append zeros, which would
    // pass for entry 0, one of the members looked for here.
    chosen.resize(std::min<size_t>(chosen.size(), 3));
    EXPECT_NE(std::find(chosen.begin(), chosen.end(), member), chosen.end()) << "member " << member;
  }
}

TEST(ChooseCandidates, FloorThenStandingOutWithinTheCeiling) {
  // 100 entries of 10 residues: scores 1 (ninety of them, entries 10..99),
  // then entries 0..9 with scores 50, 40, 40, 30, 20, 10, 9, 8, 7, 6.
  std::vector<EntryScore> scores;
  const float top[10] = {50, 40, 40, 30, 20, 10, 9, 8, 7, 6};
  // The scores are pushed out of rank order, entry 99 first, so the expected lists can come about
  // only through sorting.
  for (uint32_t e = 99; e >= 10; --e) scores.push_back({e, 1.0f});
  for (uint32_t e = 0; e < 10; ++e) scores.push_back({e, top[e]});
  // With every entry and the query at 10 residues, one comparison costs 100 cells. A ceiling of
  // 400 cells therefore means four entries, and the whole database costs 10000, far below 1u <<
  // 30.
  const std::vector<uint32_t> lengths(100, 10);
  struct Case {
    const char* name;
    uint64_t floorCells;
    uint32_t floorEntries, results;
    double significance;
    uint64_t ceilingCells;
    std::vector<uint32_t> expected;
  };
  // Median 1, spread 0.1 (no deviation): standing out means > 1 + z / 10.
  const Case cases[] = {
      {"floor of two entries, none stands out", 0, 2, 1, 1000, 1u << 30, {0, 1}},
      {"ties by lower position", 0, 3, 1, 1000, 1u << 30, {0, 1, 2}},
      {"the results wanted raise the floor", 0, 1, 4, 1000, 1u << 30, {0, 1, 2, 3}},
      {"floor by cells: 3 x 10 x 10", 300, 1, 1, 1000, 1u << 30, {0, 1, 2}},
      {"standing out: above 1 + 60 / 10 = 7", 0, 1, 1, 60, 1u << 30, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"the ceiling stops them", 0, 1, 1, 60, 400, {0, 1, 2, 3}},
      {"the floor beyond the ceiling", 0, 5, 1, 60, 100, {0, 1, 2, 3, 4}},
  };
  // A significance of 1000 puts the bar at 1 + 100 = 101, above the top score of 50, so the floor
  // alone decides. At 60 the bar is 7: entry 8 with score 8 passes and entry 9 with score 6 does
  // not. In the last case five floor entries cost 500 cells against a ceiling of 100 and are still
  // returned.
  for (const Case& c : cases) {
    CandidatePolicy policy;
    policy.floorCells = c.floorCells;
    policy.floorEntries = c.floorEntries;
    policy.significance = c.significance;
    policy.ceilingCells = c.ceilingCells;
    EXPECT_EQ(chooseCandidates(scores, lengths.data(), 100, 10, c.results, policy), c.expected) << c.name;
  }
  // Entries without a score fill a floor the scored ones leave open, in
  // database order; a database below the floor is searched whole.
  CandidatePolicy floor;
  floor.floorEntries = 4;
  floor.floorCells = 0;
  const std::vector<EntryScore> two = {{7, 3.0f}, {2, 5.0f}};
  // Entry 2 (5.0) precedes entry 7 (3.0) although it was given second. The two open places go to
  // the lowest unscored positions, 0 and 1.
  EXPECT_EQ(chooseCandidates(two, lengths.data(), 100, 10, 1, floor), (std::vector<uint32_t>{2, 7, 0, 1}));
  floor.floorEntries = 1000;
  // No scores at all and a floor of 1000 over five entries: the result stops at the database's
  // size.
  EXPECT_EQ(chooseCandidates({}, lengths.data(), 5, 10, 1, floor), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
}

}  // namespace
