// The gapped prefilter score: the vector kernel gives the plain kernel's
// numbers on groups of every shape, the coded database puts each entry's
// codes in its lane whatever the threads, and the candidates it ranks find
// a member, a moved copy of it, and (normalised) a short copy before a long
// relative.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>

#include "candidate_choice.h"
#include "engine_profiles.h"
#include "gapped_scan.h"
#include "index_fixtures.h"
#include "residue_codes.h"

namespace {

TEST(GappedScan, VectorKernelsEqualThePlainOneOnATableOfGroups) {
  if (!__builtin_cpu_supports("avx512bw")) GTEST_SKIP() << "no AVX-512BW on this CPU";
  struct Case {
    const char* name;
    uint32_t queryLength, rows;
    bool ragged;    // lanes of many lengths, some empty
    bool saturate;  // cell values high enough to reach the 16-bit ceiling
  };
  const Case cases[] = {
      {"one column, one row", 2, 1, false, false},  {"odd rows", 41, 65, true, false},
      {"even rows", 300, 64, true, false},          {"long rows, short query", 3, 400, true, false},
      {"all lanes full", 129, 130, false, false},   {"saturating", 700, 700, true, true},
  };
  std::mt19937 random(5);
  for (const Case& c : cases) {
    const std::vector<float> query = memberProfile(wanderingChain(c.queryLength, c.queryLength));
    CodedQuery coded = codeQuery(query.data(), c.queryLength);
    if (c.saturate)
      for (int16_t& t : coded.table) t = std::max<int16_t>(t, 300);
    std::vector<uint8_t> codes(size_t(c.rows) * kScanLanes);
    for (uint8_t& code : codes) code = static_cast<uint8_t>(random());
    // Lane 1 holds the query's own codes, so one lane scores high.
    for (uint32_t r = 0; r < c.rows && r + 1 < c.queryLength; ++r)
      codes[size_t(r) * kScanLanes + 1] = residueCode(query.data(), r + 1);
    std::vector<uint32_t> laneRows(kScanLanes, c.rows);
    if (c.ragged)
      for (uint32_t l = 2; l < kScanLanes; ++l) laneRows[l] = l % 5 == 0 ? 0 : c.rows - (l * 13) % c.rows;
    int16_t plain[kScanLanes], vector[kScanLanes];
    scanGroupPlain(coded, codes.data(), c.rows, laneRows.data(), plain);
    ASSERT_TRUE(scanGroupVector(coded, codes.data(), c.rows, laneRows.data(), vector));
    for (uint32_t l = 0; l < kScanLanes; ++l) EXPECT_EQ(vector[l], plain[l]) << c.name << ", lane " << l;
    // Values beyond codeQuery's are for the 16-bit kernel only.
    if (c.saturate) continue;
    // The AVX2 8-bit kernel on the group alone.
    uint8_t narrowAlone[kScanLanes];
    ASSERT_TRUE(scanGroupNarrow(coded, {codes.data(), c.rows, laneRows.data()}, narrowAlone));
    for (uint32_t l = 0; l < kScanLanes; ++l) {
      if (plain[l] < kNarrowTrusted) {
        EXPECT_EQ(narrowAlone[l], plain[l]) << c.name << ", AVX2 lane " << l;
      } else {
        EXPECT_GE(narrowAlone[l], kNarrowTrusted) << c.name << ", AVX2 lane " << l << " (16-bit " << plain[l] << ")";
      }
    }
    // The 8-bit kernel beside a second group of fewer rows (the first
    // group's lanes reversed): each lane its 16-bit best below the trusted
    // bound, at or above it when the 16-bit best is.
    const uint32_t fewer = c.rows / 2;
    std::vector<uint8_t> otherCodes(size_t(fewer) * kScanLanes);
    std::vector<uint32_t> otherRows(kScanLanes);
    for (uint32_t l = 0; l < kScanLanes; ++l) {
      otherRows[l] = std::min(fewer, laneRows[kScanLanes - 1 - l]);
      for (uint32_t r = 0; r < fewer; ++r)
        otherCodes[size_t(r) * kScanLanes + l] = codes[size_t(r) * kScanLanes + kScanLanes - 1 - l];
    }
    int16_t other[kScanLanes];
    scanGroupPlain(coded, otherCodes.data(), fewer, otherRows.data(), other);
    uint8_t narrow[2 * kScanLanes];
    ASSERT_TRUE(scanGroupPairNarrow(coded, {codes.data(), c.rows, laneRows.data()},
                                    {otherCodes.data(), fewer, otherRows.data()}, narrow));
    for (uint32_t l = 0; l < 2 * kScanLanes; ++l) {
      const int16_t wide = l < kScanLanes ? plain[l] : other[l - kScanLanes];
      if (wide < kNarrowTrusted) {
        EXPECT_EQ(narrow[l], wide) << c.name << ", 8-bit lane " << l;
      } else {
        EXPECT_GE(narrow[l], kNarrowTrusted) << c.name << ", 8-bit lane " << l << " (16-bit " << wide << ")";
      }
    }
    if (c.saturate) {
      EXPECT_EQ(plain[1], kScanMaximum) << c.name;
    }
    if (c.queryLength >= 40) {
      EXPECT_GT(plain[1], 20 * kScanScale) << c.name;
    }
    for (uint32_t l = 0; l < kScanLanes; ++l) {
      if (laneRows[l] == 0) {
        EXPECT_EQ(plain[l], 0) << c.name << ", empty lane " << l;
      }
    }
  }
  // The suite runs these tests again under QEL_SIMD=avx2 and plain.
  const std::string simd = std::getenv("QEL_SIMD") != nullptr ? std::getenv("QEL_SIMD") : "";
  const ScanKernels expected = simd == "plain" ? ScanKernels::Plain
                               : simd == "avx2" ? ScanKernels::Avx2
                                                : ScanKernels::Avx512;
  EXPECT_EQ(chosenScanKernels(), expected) << "QEL_SIMD=" << simd;
}

TEST(GappedScan, EveryEntryScoredInItsOwnLaneWhateverTheThreads) {
  // 100 entries of mixed lengths (1 and 2 residues among them), so groups
  // are ragged and the last one part empty.
  const FixtureDb db = fixtureDb(100, {60, 1, 200, 2, 35, 140, 90}, 3);
  const EntryProfiles profiles{db.records.data(), db.values.data()};
  // Member 5 itself (140 residues) as the query: it and its neighbours
  // pass the 8-bit ceiling, the others stay below.
  const std::vector<float> query = db.members[5];
  const CodedQuery coded = codeQuery(query.data(), 140);
  // Each entry alone in lane 0 of a group of its own, on the plain kernel.
  std::vector<int16_t> expected(100);
  for (uint32_t t = 0; t < 100; ++t) {
    const uint32_t length = db.records[2 * t + 1], rows = length >= 2 ? length - 1 : 0;
    std::vector<uint8_t> own(db.members[t].size() / 2);
    profileCodes(db.members[t].data(), length, own.data());
    std::vector<uint8_t> codes(size_t(rows) * kScanLanes, 0);
    for (uint32_t r = 0; r < rows; ++r) codes[size_t(r) * kScanLanes] = own[r + 1];
    std::vector<uint32_t> laneRows(kScanLanes, 0);
    laneRows[0] = rows;
    int16_t best[kScanLanes];
    scanGroupPlain(coded, codes.data(), rows, laneRows.data(), best);
    expected[t] = best[0];
  }
  EXPECT_EQ(expected[1], 0);
  EXPECT_GT(expected[5], 2 * kNarrowTrusted);
  EXPECT_LT(*std::min_element(expected.begin() + 6, expected.end()), kNarrowTrusted);
  for (unsigned helpers : {0u, 2u, 7u}) {
    WorkerPool pool(helpers);
    const CodedDatabase database = codeDatabase(profiles, 100, &pool);
    EXPECT_EQ(database.groups(), 4u);
    EXPECT_EQ(gappedScores(database, coded, &pool), expected) << helpers << " helpers";
  }
}

TEST(GappedCandidates, FindAMemberAMovedCopyAndNormaliseLikeTheKernel) {
  const FixtureDb db = fixtureDb(300, {80, 120, 200, 260}, 60);
  WorkerPool pool(3);
  const EntryProfiles profiles{db.records.data(), db.values.data()};
  const CodedDatabase coded = codeDatabase(profiles, 300, &pool);
  std::vector<uint32_t> lengths;
  for (uint32_t t = 0; t < 300; ++t) lengths.push_back(db.records[2 * t + 1]);
  CandidatePolicy policy;
  policy.floorEntries = 3;
  policy.floorCells = 0;
  for (uint32_t member : {0u, 77u, 150u, 299u}) {
    const uint32_t n = lengths[member];
    std::vector<uint32_t> chosen =
        gappedCandidates(coded, lengths.data(), db.members[member].data(), n, 1, 0, policy, &pool);
    ASSERT_FALSE(chosen.empty());
    EXPECT_EQ(chosen.front(), member);
    // Coordinates moved by 0.5 A: the member is still among the first three.
    const std::vector<float> profile = movedMemberProfile(n, 60 + member, member);
    chosen = gappedCandidates(coded, lengths.data(), profile.data(), n, 1, 0, policy, &pool);
    chosen.resize(std::min<size_t>(chosen.size(), 3));
    EXPECT_NE(std::find(chosen.begin(), chosen.end(), member), chosen.end()) << "member " << member;
  }
  // Entry 0: a 40-residue piece of a 400-residue chain; entry 1: the whole
  // chain. For the piece as query the whole chain scores as high raw (it
  // holds the piece) but far lower normalised.
  const std::vector<float> chain = wanderingChain(400, 9);
  const std::vector<float> piece(chain.begin() + 3 * 100, chain.begin() + 3 * 140);
  const std::vector<float> pieceProfile = memberProfile(piece), chainProfile = memberProfile(chain);
  std::vector<uint32_t> records = {0, 40, 40, 400};
  std::vector<float> values(pieceProfile);
  values.insert(values.end(), chainProfile.begin(), chainProfile.end());
  const CodedDatabase two = codeDatabase(EntryProfiles{records.data(), values.data()}, 2, nullptr);
  const uint32_t twoLengths[2] = {40, 400};
  CandidatePolicy one;
  one.floorEntries = 1;
  one.floorCells = 0;
  one.significance = 1e9;
  const std::vector<uint32_t> normalised =
      gappedCandidates(two, twoLengths, pieceProfile.data(), 40, 1, 1, one, nullptr);
  ASSERT_EQ(normalised.size(), 1u);
  EXPECT_EQ(normalised.front(), 0u);
  // A long query that holds the piece: raw scores favour the whole chain.
  const std::vector<uint32_t> raw = gappedCandidates(two, twoLengths, chainProfile.data(), 400, 1, 0, one, nullptr);
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_EQ(raw.front(), 1u);
}

}  // namespace
