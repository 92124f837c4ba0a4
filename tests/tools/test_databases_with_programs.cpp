// A qelAvA database built by qelMkDB scores, under qelAvA, every pair exactly
// as qelOvO scores the two files with the same method: widths, profiles and
// entry order all line up.
#include <sstream>

#include <gtest/gtest.h>

#include "tool_test_support.h"

namespace {

std::string scoreOfReport(const std::string& report) {
  const std::string label = "Score: ";
  const size_t at = report.find(label);
  if (at == std::string::npos) return "(no score in: " + report + ")";
  return report.substr(at + label.size(), report.find('\n', at) - at - label.size());
}

TEST(DatabasesWithPrograms, QelAvaScoresEqualQelOvoScoresForEveryMethod) {
  const std::string ex = QEL_EXAMPLES_DIR;
  const std::vector<std::string> files = {ex + "/1sp1.pdb", ex + "/1sp2.pdb", ex + "/3znf.pdb", ex + "/bpti.pdb"};
  for (const char* method : {"-nw1", "-nw2", "-sw1", "-sw2"}) {
    SCOPED_TRACE(method);
    TempDir dir;
    std::vector<std::string> build = {QEL_MKDB_PROGRAM, "-q", method, "--avadb", dir / "db"};
    build.insert(build.end(), files.begin(), files.end());
    ASSERT_EQ(runProgram(build).status, 0);
    const RunResult all = runProgram({QEL_AVA_PROGRAM, dir / "db", std::string(method, 3)});
    ASSERT_EQ(all.status, 0) << all.out;
    std::istringstream rows(all.out);
    std::string row;
    for (size_t i = 0; i < files.size(); ++i) {
      ASSERT_TRUE(std::getline(rows, row));
      std::istringstream fields(row);
      std::string score;
      for (size_t j = i + 1; j < files.size(); ++j) {
        ASSERT_TRUE(std::getline(fields, score, '\t'));
        // qelAvA scores entry j against entry i as qelOvO scores (file i, file j).
        const RunResult pair = runProgram({QEL_OVO_PROGRAM, method, files[i], files[j]});
        EXPECT_EQ(score, scoreOfReport(pair.out)) << i << " " << j;
      }
    }
  }
}

}  // namespace
