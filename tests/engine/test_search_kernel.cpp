/*
 * Runs searches on an OpenCL device and compares the scores bit for bit with hostScore, the same
 * alignment computed on the host. Chain coordinates become database members through memberProfile
 * and queries through queryProfile; other tests draw both at random from fixed seeds. A test sets
 * up its EngineDir first, loads the members into a DeviceDb and then queries it, either through
 * search or by driving the plan, the kernel arguments and the launch itself. Around the scores it
 * also checks ranking, log lines, unused result slots and writes beyond the database.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "clUtil.h"
#include "engine_dir.h"
#include "engine_profiles.h"
#include "kernel_launch.h"
#include "qel.h"

namespace {

// Comparing bits is stricter than ==, which takes 0 and -0 as equal, and it lets a NaN match an
// identical NaN.
uint32_t bitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// The bundled structures, two longer synthetic chains, and chains of one,
// two and three residues.
std::vector<std::vector<float>> chains() {
  std::vector<std::vector<float>> all;
  for (const char* name : {"bpti", "1hpv", "1sp1", "1sp2", "3znf", "3al1"})
    all.push_back(chainCoordinates(std::string(QEL_EXAMPLES_DIR) + "/" + name + ".pdb"));
  all.push_back(wanderingChain(450, 1));
  all.push_back(wanderingChain(1200, 2));
  all.push_back(wanderingChain(1, 3));
  all.push_back(wanderingChain(2, 4));
  all.push_back(wanderingChain(3, 5));
  return all;
}

// Member k is made from coordinates[k], so a result index also names the chain it came from. The
// directory is declared first and therefore exists before a test loads a device database.
struct RealStructures : testing::Test {
  EngineDir dir;
  std::vector<std::vector<float>> coordinates = chains();
  std::vector<std::vector<float>> members;
  RealStructures() {
    for (const auto& c : coordinates) members.push_back(memberProfile(c));
  }
};

TEST_F(RealStructures, KernelScoresEqualTheHostAlignerBitForBit) {
  DeviceDb device(members);
  ASSERT_NE(device.db.kernel, nullptr);
  const uint32_t n = static_cast<uint32_t>(members.size());
  for (int kernelParam : {0, 1}) {
    for (const auto& c : coordinates) {
      const std::vector<float> query = queryProfile(c);
      // Asking for as many results as there are members makes each member appear, so the whole
      // database is checked and not only the best hits.
      const std::vector<qel::_query_result> results = search(device.db, query, n, kernelParam);
      std::vector<bool> seen(n, false);
      for (uint32_t r = 0; r < n; ++r) {
        const uint32_t k = results[r].index;
        // The index is checked before it is used as a subscript into seen and members.
        ASSERT_LT(k, n);
        seen[k] = true;
        EXPECT_EQ(bitsOf(results[r].score), bitsOf(hostScore(members[k], query, kernelParam)))
            << "query of " << query.size() / 2 << " residues, member " << k << ", mode " << kernelParam;
        if (r > 0) {
          EXPECT_GE(results[r - 1].score, results[r].score);
        }
      }
      // With n results, n marked members also mean that none was returned twice.
      EXPECT_EQ(std::count(seen.begin(), seen.end(), true), n);
    }
  }
}

TEST_F(RealStructures, AMemberAsQueryRanksItselfFirst) {
  DeviceDb device(members);
  for (uint32_t k = 0; k < members.size(); ++k) {
    const uint32_t length = static_cast<uint32_t>(members[k].size() / 2);
    if (length < 20) continue;  // short chains may tie with others
    const std::vector<float> query = queryProfile(coordinates[k]);
    const auto raw = search(device.db, query, 2, 0);
    EXPECT_EQ(raw[0].index, k);
    // A chain against itself scores one less than its length in raw mode, so the 450-residue chain
    // must give exactly 449. The next member must be strictly lower, or first place would depend
    // on the tie order.
    EXPECT_EQ(raw[0].score, static_cast<float>(length - 1));
    EXPECT_LT(raw[1].score, raw[0].score);
    const auto normalised = search(device.db, query, 1, 1);
    EXPECT_EQ(normalised[0].index, k);
    // Normalising brings a chain's score against itself to exactly 1, whatever its length.
    EXPECT_EQ(normalised[0].score, 1.0f);
  }
}

// Only the value 1 selects the normalised score; others, negative ones included, must behave like
// 0 in both order and bits.
TEST_F(RealStructures, UnknownKernelParamsGiveTheRawScore) {
  DeviceDb device(members);
  const uint32_t n = static_cast<uint32_t>(members.size());
  const std::vector<float> query = queryProfile(coordinates[0]);
  const auto raw = search(device.db, query, n, 0);
  for (int kernelParam : {2, -1, 1000}) {
    const auto other = search(device.db, query, n, kernelParam);
    for (uint32_t r = 0; r < n; ++r) {
      EXPECT_EQ(other[r].index, raw[r].index);
      EXPECT_EQ(bitsOf(other[r].score), bitsOf(raw[r].score));
    }
  }
}

TEST_F(RealStructures, ASuccessfulLoadAndQueryLogExactlyTheseLines) {
  DeviceDb device(members);
  search(device.db, queryProfile(coordinates[1]), 3, 0);
  // The whole log is compared, so an extra line, such as an error that did not stop the search,
  // fails the test too.
  EXPECT_EQ(fileLines("qel.log"),
            (std::vector<std::string>{"DB file found !", "Loading query to GPU...", "Launching kernel...",
                                      "Reading results from GPU...", "Sorting results..."}));
  EXPECT_EQ(fileText("qel-cl.log"), "Starting...\n\n");
}

TEST_F(RealStructures, ResultsBeyondTheDatabaseAreMarkedEmpty) {
  DeviceDb device(members);
  const uint32_t n = static_cast<uint32_t>(members.size());
  // With 11 members and 16 results asked for, slots 0 to 10 hold members and slots 11 to 15 the
  // empty marker.
  const auto results = search(device.db, queryProfile(coordinates[2]), n + 5, 0);
  for (uint32_t r = 0; r < n; ++r) EXPECT_LT(results[r].index, n);
  for (uint32_t r = n; r < n + 5; ++r) {
    EXPECT_EQ(results[r].index, qel::kNoSequence);
    EXPECT_EQ(results[r].score, -std::numeric_limits<float>::infinity());
  }
}

TEST_F(RealStructures, ZeroResultsWriteNothing) {
  DeviceDb device(members);
  std::vector<float> query = queryProfile(coordinates[0]);
  qel::_query q = {static_cast<uint32_t>(query.size() / 2), query.data(), 0};
  // Stands where the first result would go, so a write despite the count of 0 changes its index.
  // The log's last line shows that the search still ran through to sorting.
  qel::_query_result guard = {7u, 7.0f};
  qel::queryDB(&q, &device.db, &guard, 0, 0);
  EXPECT_EQ(guard.index, 7u);
  EXPECT_EQ(fileLines("qel.log").back(), "Sorting results...");
}

std::vector<float> randomProfile(uint32_t n, std::mt19937& random) {
  std::uniform_real_distribution<float> value(0.5f, 9.0f);
  // A residue takes two floats, so a profile of n residues has 2n values.
  std::vector<float> profile(2 * n);
  for (float& v : profile) v = value(random);
  return profile;
}

// Sequences in every lane of a batch, a last partial batch, fewer batches
// than work-groups, one batch more than a batch per group, and nothing
// written past the sequence count.
TEST(SearchLaunch, CoversEverySequenceAndWritesNothingBeyond) {
  std::mt19937 random(3);
  const std::vector<float> query = randomProfile(37, random);
  // Asks for the group count of a database far larger than those tested here.
  const uint32_t groups = static_cast<uint32_t>(qel::searchGroups(1u << 30));
  // With batches of eight, 1 and 7 fill part of one batch and 9 starts a second. 8 * groups + 1
  // leaves one sequence over after each group has had a full batch, so some group must come back
  // for more. 256 and 257 lie on both sides of a rounding step.
  for (uint32_t count : {1u, 7u, 9u, 8 * groups + 1, 256u, 257u, 1000u}) {
    EngineDir dir;
    std::vector<std::vector<float>> members;
    for (uint32_t k = 0; k < count; ++k) members.push_back(randomProfile(1 + random() % 60, random));
    DeviceDb device(members);
    ASSERT_NE(device.db.kernel, nullptr);

    // A results buffer with room behind the count, filled with a marker.
    const uint32_t room = qel::roundUp(256, static_cast<int>(count)) + 64;
    // A slot that still holds 42 after the search was not written.
    std::vector<float> marker(room, 42.0f);
    cl_int status = 0;
    cl_mem wide = clCreateBuffer(qel::cxGPUContext, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, 4 * room,
                                 marker.data(), &status);
    ASSERT_EQ(status, CL_SUCCESS);
    // The search writes to whatever buffer the descriptor holds, so the wide one is put in its
    // place for the run.
    std::swap(wide, device.db.results);
    const auto results = search(device.db, query, count, 0);
    std::vector<float> after(room);
    ASSERT_EQ(clEnqueueReadBuffer(qel::cqCommandQue, device.db.results, CL_TRUE, 0, 4 * room, after.data(), 0,
                                  nullptr, nullptr),
              CL_SUCCESS);
    // After the second swap the database has its own buffer back and wide names the test's buffer
    // again, so the release below frees the right one.
    std::swap(wide, device.db.results);
    clReleaseMemObject(wide);

    for (uint32_t k = 0; k < count; ++k)
      ASSERT_EQ(bitsOf(after[k]), bitsOf(hostScore(members[k], query, 0))) << count << " sequences, member " << k;
    for (uint32_t k = count; k < room; ++k) ASSERT_EQ(after[k], 42.0f) << count << " sequences, slot " << k;
    // Only the first count slots are scores; the markers behind them must not take part in the
    // maximum.
    EXPECT_EQ(results[0].score, *std::max_element(after.begin(), after.begin() + count));
  }
}

// The plan's counters are back at 0 after a launch: relaunching with the
// same plan scores everything again.
TEST(SearchLaunch, APlanServesLaunchAfterLaunch) {
  EngineDir dir;
  std::mt19937 random(4);
  std::vector<std::vector<float>> members;
  for (uint32_t k = 0; k < 300; ++k) members.push_back(randomProfile(2 + random() % 80, random));
  DeviceDb device(members);
  std::vector<float> query = randomProfile(50, random);
  cl_int status = 0;
  cl_mem buffer = clCreateBuffer(qel::cxGPUContext, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, 4 * query.size(),
                                 query.data(), &status);
  ASSERT_EQ(status, CL_SUCCESS);
  cl_mem plan = nullptr;
  ASSERT_EQ(qel::createSearchPlan(&device.db, &plan), CL_SUCCESS);
  // The arguments are set once, before the loop, so the later launches depend on what the previous
  // launch left in the plan. The query has 50 residues, which is 100 floats in the buffer.
  ASSERT_EQ(qel::setKernelArguments(&device.db, buffer, 50, 0, plan), CL_SUCCESS);
  for (int launch = 0; launch < 3; ++launch) {
    std::vector<float> marker(members.size(), 42.0f), after(members.size());
    // Without fresh markers a launch that skipped a member would go unnoticed, because the right
    // score of the launch before would still be there.
    ASSERT_EQ(clEnqueueWriteBuffer(qel::cqCommandQue, device.db.results, CL_TRUE, 0, 4 * marker.size(),
                                   marker.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    ASSERT_EQ(qel::enqueueSearch(&device.db), CL_SUCCESS);
    ASSERT_EQ(clEnqueueReadBuffer(qel::cqCommandQue, device.db.results, CL_TRUE, 0, 4 * after.size(), after.data(),
                                  0, nullptr, nullptr),
              CL_SUCCESS);
    for (uint32_t k = 0; k < members.size(); ++k)
      ASSERT_EQ(bitsOf(after[k]), bitsOf(hostScore(members[k], query, 0))) << "launch " << launch << " member " << k;
  }
  clReleaseMemObject(plan);
  clReleaseMemObject(buffer);
}

// The order kept between queries: databases of the same size but other
// lengths one after another (a new buffer may get a released one's
// address), each queried twice, score exactly.
TEST(SearchPlan, FollowsItsDatabase) {
  EngineDir dir;
  std::mt19937 random(6);
  const std::vector<float> query = randomProfile(30, random);
  auto members = [&random](bool ascending) {
    std::vector<std::vector<float>> all;
    // The two kinds have lengths 2 to 41 and 60 to 21, both for 40 members, so their orders by
    // length are opposite and a size check alone could not tell them apart.
    for (uint32_t k = 0; k < 40; ++k) all.push_back(randomProfile(ascending ? 2 + k : 60 - k, random));
    return all;
  };
  auto expectExact = [&query](DeviceDb& device, const std::vector<std::vector<float>>& m, const char* what) {
    const auto results = search(device.db, query, static_cast<uint32_t>(m.size()), 0);
    for (const auto& r : results) {
      ASSERT_LT(r.index, m.size()) << what;
      EXPECT_EQ(bitsOf(r.score), bitsOf(hostScore(m[r.index], query, 0))) << what << " member " << r.index;
    }
  };
  for (bool ascending : {true, false, true}) {
    const auto m = members(ascending);
    // Each database is destroyed at the end of its round, before the next is loaded, which is what
    // allows a buffer address to be used again.
    DeviceDb device(m);
    expectExact(device, m, "first query");
    expectExact(device, m, "second query");
  }
}

TEST(SearchPlan, OrdersByDecreasingLengthThenPosition) {
  // The second number of a record is the length that counts here. 70000 does not fit in 16 bits:
  // cut to 4464 it would fall behind 65535. Equal lengths keep their positions, so the two 9s come
  // as 1, 6 and the two 5s as 0, 2, and the empty record goes last.
  const std::vector<qel::IndexRecord> records = {{0, 5}, {5, 9}, {14, 5}, {19, 70000}, {0, 0}, {0, 65535}, {0, 9}};
  std::vector<uint32_t> order(records.size());
  qel::orderByLength(records.data(), static_cast<uint32_t>(records.size()), order.data());
  EXPECT_EQ(order, (std::vector<uint32_t>{3, 5, 1, 6, 0, 2, 4}));
}

TEST(SearchLaunch, AcceptsQueriesUpToTheLengthLimit) {
  EngineDir dir;
  std::mt19937 random(5);
  std::vector<std::vector<float>> members = {randomProfile(40, random), randomProfile(3, random),
                                             randomProfile(90, random)};
  DeviceDb device(members);
  // Exactly at the limit, so the query must still be taken; the checks on index and score show
  // that it was searched and not answered with empty results.
  const std::vector<float> query = randomProfile(qel::kMaxQueryLength, random);
  for (int kernelParam : {0, 1}) {
    const auto results = search(device.db, query, 3, kernelParam);
    for (const auto& r : results) {
      ASSERT_LT(r.index, 3u);
      EXPECT_EQ(bitsOf(r.score), bitsOf(hostScore(members[r.index], query, kernelParam)));
    }
  }
}

}  // namespace
