/*
 * Covers the helpers around the OpenCL program: padding a work size to whole groups, finding and
 * loading the kernel source, and building and releasing the program. Lookups use relative names,
 * so the tests that touch files run in a temporary working directory and put there what should be
 * found. The build leaves its context, queue and program in globals of the qel namespace, so a
 * test that builds has to release them before it ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "clUtil.h"
#include "engine_dir.h"
#include "qel.h"

namespace {

struct RoundUpCase {
  int group;
  int global;
  int expected;
};

TEST(RoundUp, PadsToAWholeNumberOfGroups) {
  // Zero and negative sizes still give one full group, and 257 goes up to 2 * 256 = 512.
  // 2147483392 is 8388607 * 256, the largest multiple of 256 an int can hold, so it comes back
  // unchanged. A group size of 0 gives 0.
  const RoundUpCase cases[] = {
      {256, 0, 256},  {256, 1, 256},    {256, 256, 256},         {256, 257, 512}, {256, 1000, 1024},
      {256, -5, 256}, {64, 65, 128},    {256, 2147483392, 2147483392},
      {0, 10, 0},     {256, 2147483647, 0},  // the padded size would not fit
  };
  for (const RoundUpCase& c : cases)
    EXPECT_EQ(qel::roundUp(c.group, c.global), c.expected) << c.group << " " << c.global;
}

// Turns the result into a string that can be compared, with "(none)" for null, and frees the path,
// which the caller owns.
std::string found(const char* name, const char* executable) {
  char* path = qel::findFilePath(name, executable);
  std::string text = path != nullptr ? path : "(none)";
  std::free(path);
  return text;
}

// The working directory is dir/w/x/y, so "../../../" is dir itself.
struct SearchTree : EngineDir {
  SearchTree() : EngineDir(false) {
    std::filesystem::create_directories("w/x/y");
    std::filesystem::current_path("w/x/y");
  }
  void place(const std::string& where) { writeFile(path / "w/x/y" / where / "k.cl", "kernel"); }
};

TEST(FindFilePath, TakesTheFirstCandidateInSearchOrder) {
  // Files are placed from the last candidate to the first, and the earlier ones stay. Each new
  // result therefore shows that its directory comes before all those already filled.
  SearchTree tree;
  EXPECT_EQ(found("k.cl", "."), "(none)");
  tree.place("../../../sandbox/./inc");
  EXPECT_EQ(found("k.cl", "."), "../../../sandbox/./inc/k.cl");
  tree.place("../../../src/.");
  EXPECT_EQ(found("k.cl", "."), "../../../src/./k.cl");
  tree.place("../../inc");
  EXPECT_EQ(found("k.cl", "."), "../../inc/k.cl");
  tree.place("../data");
  EXPECT_EQ(found("k.cl", "."), "../data/k.cl");
  tree.place("data");
  EXPECT_EQ(found("k.cl", "."), "./data/k.cl");
  tree.place(".");
  EXPECT_EQ(found("k.cl", "."), "./k.cl");
}

TEST(FindFilePath, UsesOnlyTheExecutablesLastComponent) {
  SearchTree tree;
  tree.place("../../../src/qelSrv/src");
  tree.place("../../../sandbox/tool/data");
  // Both files exist by now, but their directories contain an executable's name, so without a name
  // neither is reached.
  EXPECT_EQ(found("k.cl", nullptr), "(none)");
  // The directories before the last slash are dropped, so this finds the same file as the bare
  // name below.
  EXPECT_EQ(found("k.cl", "/opt/bin/qelSrv"), "../../../src/qelSrv/src/k.cl");
  EXPECT_EQ(found("k.cl", "qelSrv"), "../../../src/qelSrv/src/k.cl");
  EXPECT_EQ(found("k.cl", "bin/tool"), "../../../sandbox/tool/data/k.cl");
  EXPECT_EQ(found("k.cl", "."), "(none)");
  EXPECT_EQ(found(nullptr, "."), "(none)");
}

TEST(LoadProgSource, PutsThePreambleFirst) {
  EngineDir dir(false);
  writeFile("three.cl", "def");
  unsigned long length = 0;
  char* text = qel::loadProgSource("three.cl", "abc", &length);
  ASSERT_NE(text, nullptr);
  // Comparing 7 characters includes the terminating zero. The reported length leaves it out: 3 for
  // the preamble plus 3 for the file.
  EXPECT_EQ(std::string(text, 7), std::string("abcdef\0", 7));
  EXPECT_EQ(length, 6u);
  std::free(text);

  // The length pointer may be null, and an empty preamble leaves just the file's text.
  text = qel::loadProgSource("three.cl", "", nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "def");
  std::free(text);
}

TEST(LoadProgSource, FailsOnMissingOrEmptyFiles) {
  EngineDir dir(false);
  writeFile("empty.cl", "");
  // The preset 99 shows that a failed load does not touch the caller's length.
  unsigned long length = 99;
  EXPECT_EQ(qel::loadProgSource("missing.cl", "abc", &length), nullptr);
  EXPECT_EQ(qel::loadProgSource("empty.cl", "abc", &length), nullptr);
  EXPECT_EQ(qel::loadProgSource(".", "abc", &length), nullptr);
  EXPECT_EQ(length, 99u);
}

TEST(BuildCLprogram, BuildsTheKernelSourceAndReleasesTwiceHarmlessly) {
  EngineDir dir;
  qel::buildCLprogram("QEL.cl");
  EXPECT_NE(qel::cxGPUContext, nullptr);
  EXPECT_NE(qel::cqCommandQue, nullptr);
  EXPECT_NE(qel::cpProgram, nullptr);
  // The start line alone means that no step of the build logged an error.
  EXPECT_EQ(fileText("qel-cl.log"), "Starting...\n\n");
  qel::freeCLprogram();
  EXPECT_EQ(qel::cxGPUContext, nullptr);
  EXPECT_EQ(qel::cqCommandQue, nullptr);
  EXPECT_EQ(qel::cpProgram, nullptr);
  // The handles are null by now, so a repeated release has to accept that.
  qel::freeCLprogram();
}

struct BrokenSourceCase {
  const char* source;  // null: no kernel file at all
  const char* clLog;
  bool printsBuildLog;
};

// The kernel cannot be had: the set-up logs why, and the database load still
// creates its buffers but reports the missing kernel with a null handle.
TEST(BuildCLprogram, ReportsSourcesThatGiveNoKernel) {
  // A missing and an empty file look the same, since loadProgSource gives null for both, and the
  // build then fails as well. The third source reaches the compiler, whose messages go to standard
  // output. The last one builds without error but has no kernel of the wanted name, so only
  // qel.log reports it.
  const BrokenSourceCase cases[] = {
      {nullptr, "Starting...\n\nerror clCreateProgramWithSource\n\nerror clBuildProgram\n\n", false},
      {"", "Starting...\n\nerror clCreateProgramWithSource\n\nerror clBuildProgram\n\n", false},
      {"__kernel void qel( {", "Starting...\n\nerror clBuildProgram\n\n", true},
      {"__kernel void other(__global float* x) { x[0] = 1.0f; }", "Starting...\n\n", false},
  };
  for (const BrokenSourceCase& c : cases) {
    EngineDir dir(false);
    if (c.source != nullptr) writeFile("QEL.cl", c.source);
    float values[2] = {1.0f, 2.0f};
    unsigned indices[2] = {0, 1};
    // The smallest database: one value record of two floats, and one sequence that starts at 0 and
    // has length 1.
    qel::_sequences_buffers host = {1, 1, values, indices};
    // The capture surrounds only the load, so what it holds was printed by the build.
    testing::internal::CaptureStdout();
    qel::_sequences_descs db = qel::load_DB_to_GPU(&host);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(fileText("qel-cl.log"), c.clLog);
    EXPECT_EQ(fileLines("qel.log"), std::vector<std::string>{"Error Loading CL program ..."});
    EXPECT_EQ(db.kernel, nullptr);
    EXPECT_NE(db.values, nullptr);
    EXPECT_NE(db.results, nullptr);
    if (c.printsBuildLog)
      EXPECT_NE(printed.find("error"), std::string::npos) << printed;
    else
      EXPECT_EQ(printed, "");
    qel::unloadDB_from_GPU(&db);
    EXPECT_EQ(db.values, nullptr);
    EXPECT_EQ(db.results, nullptr);
    // A second unload finds null handles and must do nothing.
    qel::unloadDB_from_GPU(&db);
  }
}

}  // namespace
