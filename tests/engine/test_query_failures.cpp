/*
 * Checks that a search which cannot run still fills its result slots with the empty marker,
 * kNoSequence with a score of minus infinity, and logs the step where it stopped. The fixture
 * loads a two-member database whose load line opens qel.log, so the tests either delete the log or
 * drop that line before comparing. The launch failure message is tested by calling its logging
 * function directly.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "engine_dir.h"
#include "engine_profiles.h"
#include "launch_log.h"
#include "qel.h"

namespace {

void expectAllEmpty(const std::vector<qel::_query_result>& results) {
  for (const auto& r : results) {
    EXPECT_EQ(r.index, qel::kNoSequence);
    EXPECT_EQ(r.score, -std::numeric_limits<float>::infinity());
  }
}

// Needs a log with at least one line, since erasing from an empty vector is undefined.
std::vector<std::string> queryLines() {
  std::vector<std::string> lines = fileLines("qel.log");
  lines.erase(lines.begin());  // "DB file found !"
  return lines;
}

// Members are built in declaration order and destroyed in reverse, so the directory exists before
// the database load logs into it and outlives the device.
struct QueryFailures : testing::Test {
  EngineDir dir;
  DeviceDb device{{memberProfile(wanderingChain(30, 1)), memberProfile(wanderingChain(50, 2))}};
};

TEST_F(QueryFailures, QueriesTheDeviceCannotTakeAreRefused) {
  // These are the nearest lengths outside the accepted range of 1 to kMaxQueryLength.
  for (uint32_t length : {0u, qel::kMaxQueryLength + 1}) {
    std::filesystem::remove("qel.log");
    std::vector<float> query(2 * length, 1.0f);
    expectAllEmpty(search(device.db, query, 4, 0));
    EXPECT_EQ(fileLines("qel.log"),
              (std::vector<std::string>{"Loading query to GPU...", "Error Loading query to GPU..."}));
  }
}

TEST_F(QueryFailures, AMissingKernelGivesEmptyResults) {
  cl_kernel kernel = device.db.kernel;
  device.db.kernel = nullptr;
  expectAllEmpty(search(device.db, queryProfile(wanderingChain(20, 3)), 3, 0));
  // The handle goes back before the fixture is torn down, so device ends with the kernel it was
  // loaded with.
  device.db.kernel = kernel;
  EXPECT_EQ(queryLines(), (std::vector<std::string>{"Loading query to GPU...", "Error setting kernel params..."}));
}

TEST(LaunchLog, FailedLaunchTakesThreeLines) {
  EngineDir dir(false);
  qel::logLaunchFailure(-5, 120, 5000);
  EXPECT_EQ(fileLines("qel.log"), (std::vector<std::string>{"Error kernel...", "-5",
                                                            "Length of query : 120 , number of results : 5000"}));
}

}  // namespace
