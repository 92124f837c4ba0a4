// Runs with no OpenCL platform at all: the ICD loader is pointed at an empty
// vendor directory before the first OpenCL call of this process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "clUtil.h"
#include "engine_dir.h"
#include "qel.h"

namespace {

// With no device found, loading must go through its remaining steps and a later query must still
// write its results. The handles are compared with nullptr because release and query code can only
// tell an unset handle from a real one by that value.
TEST(NoDevice, EveryStepReportsAndNothingIsUsedUnset) {
  EngineDir dir;
  std::filesystem::create_directory("no-vendors");
  // The directory is created by relative name but passed by full path, so both mean the same place
  // only while the working directory is dir.path.
  ASSERT_EQ(setenv("OCL_ICD_VENDORS", (dir.path / "no-vendors").c_str(), 1), 0);

  float values[2] = {1.0f, 2.0f};
  unsigned indices[2] = {0, 1};
  qel::_sequences_buffers host = {1, 1, values, indices};
  qel::_sequences_descs db = qel::load_DB_to_GPU(&host);
  EXPECT_EQ(fileText("qel-cl.log"), "Starting...\n\nerror clGetDeviceIDs\n\n");
  EXPECT_EQ(fileLines("qel.log"),
            (std::vector<std::string>{"Error Loading CL program ...", "Error creating DB value buffer ...",
                                      "Error creating DB indices buffer ...", "Error creating DB results buffer ..."}));
  EXPECT_EQ(qel::cxGPUContext, nullptr);
  EXPECT_EQ(qel::cqCommandQue, nullptr);
  EXPECT_EQ(qel::cpProgram, nullptr);
  EXPECT_EQ(db.kernel, nullptr);
  EXPECT_EQ(db.values, nullptr);

  std::vector<float> query = {1, 2, 3, 4, 5, 6};
  qel::_query q = {3, query.data(), 2};
  // Left uninitialised on purpose of the check below: the empty markers found there can only have
  // been written by queryDB.
  qel::_query_result results[2];
  qel::queryDB(&q, &db, results, 2, 0);
  for (const auto& r : results) {
    EXPECT_EQ(r.index, qel::kNoSequence);
    EXPECT_EQ(r.score, -std::numeric_limits<float>::infinity());
  }
  EXPECT_EQ(fileLines("qel.log").back(), "Error Loading query to GPU...");
  qel::unloadDB_from_GPU(&db);
  // A second unload of the same descriptor must be harmless, also when loading never filled it.
  qel::unloadDB_from_GPU(&db);
}

}  // namespace
