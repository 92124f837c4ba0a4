// Candidates scored on the device: each score is, bit for bit, the score a
// launch over the whole database gives, whatever subset and order; the
// ranking of scored candidates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>

#include "candidate_search.h"
#include "db_file.h"
#include "engine_dir.h"
#include "engine_profiles.h"

namespace {

TEST(CandidateSearch, ScoresEqualTheWholeDatabaseLaunchBitForBit) {
  EngineDir dir;
  std::vector<std::vector<float>> members;
  std::vector<qel::IndexRecord> records;
  // Lengths at the edges: one and two residues, a batch's worth, long ones.
  const uint32_t lengths[] = {1, 2, 3, 8, 9, 40, 77, 150, 301};
  for (uint32_t k = 0; k < 300; ++k) {
    const uint32_t n = lengths[k % 9] + (k / 9) % 5;
    records.push_back({records.empty() ? 0 : records.back().start + records.back().length, n});
    members.push_back(memberProfile(wanderingChain(n, 500 + k)));
  }
  DeviceDb device(members);
  ASSERT_NE(device.db.kernel, nullptr);
  const std::vector<float> query = queryProfile(wanderingChain(130, 9));
  std::mt19937 random(3);
  std::vector<uint32_t> all(300);
  for (uint32_t k = 0; k < 300; ++k) all[k] = k;
  std::vector<uint32_t> shuffled = all;
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  const std::vector<std::vector<uint32_t>> subsets = {
      {0}, {299}, {1, 2, 3, 4, 5, 6, 7}, {9, 18, 27, 36, 45, 54, 63, 72, 81},
      std::vector<uint32_t>(all.rbegin(), all.rend()), std::vector<uint32_t>(shuffled.begin(), shuffled.begin() + 123)};
  for (int kernelParam : {0, 1}) {
    std::map<uint32_t, float> whole;
    for (const qel::_query_result& r : search(device.db, query, 300, kernelParam)) whole[r.index] = r.score;
    qel::CandidateQuery candidates;
    ASSERT_EQ(qel::openCandidateQuery(query.data(), 130, kernelParam, &candidates), CL_SUCCESS);
    // The same query serves several launches, as the blocks of a search do.
    for (const std::vector<uint32_t>& subset : subsets) {
      std::vector<float> scores(subset.size(), -1.0f);
      ASSERT_EQ(qel::scoreCandidates(&device.db, records.data(), candidates, subset.data(), uint32_t(subset.size()),
                                     scores.data()),
                CL_SUCCESS);
      for (size_t k = 0; k < subset.size(); ++k)
        EXPECT_EQ(std::memcmp(&scores[k], &whole[subset[k]], sizeof(float)), 0)
            << "entry " << subset[k] << ", kernelParam " << kernelParam << ": " << scores[k] << " against "
            << whole[subset[k]];
    }
    // Positions past the database are refused before any launch.
    const uint32_t beyond[2] = {5, 300};
    float scores[2];
    EXPECT_EQ(qel::scoreCandidates(&device.db, records.data(), candidates, beyond, 2, scores), CL_INVALID_VALUE);
    EXPECT_EQ(qel::scoreCandidates(&device.db, records.data(), candidates, beyond, 0, scores), CL_SUCCESS);
    qel::closeCandidateQuery(&candidates);
  }
  qel::CandidateQuery none;
  EXPECT_NE(qel::openCandidateQuery(query.data(), 0, 0, &none), CL_SUCCESS);
  EXPECT_NE(qel::openCandidateQuery(query.data(), qel::kMaxQueryLength + 1, 0, &none), CL_SUCCESS);
}

TEST(CandidateSearch, RanksByScoreThenPositionWithNotANumberLast) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const uint32_t positions[] = {40, 7, 12, 3, 99, 5};
  const float scores[] = {2.0f, 5.0f, nan, 5.0f, 2.0f, nan};
  std::vector<qel::_query_result> results(8);
  qel::rankCandidates(positions, scores, 6, 8, results.data());
  const uint32_t expected[] = {3, 7, 40, 99, 5, 12, qel::kNoSequence, qel::kNoSequence};
  for (size_t k = 0; k < 8; ++k) EXPECT_EQ(results[k].index, expected[k]) << "slot " << k;
  EXPECT_EQ(results[0].score, 5.0f);
  EXPECT_TRUE(std::isnan(results[5].score));
  EXPECT_EQ(results[7].score, -std::numeric_limits<float>::infinity());
  // Fewer wanted than scored: the best ones.
  qel::rankCandidates(positions, scores, 6, 2, results.data());
  EXPECT_EQ(results[0].index, 3u);
  EXPECT_EQ(results[1].index, 7u);
}

}  // namespace
