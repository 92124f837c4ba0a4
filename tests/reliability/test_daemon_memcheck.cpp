// qelSrv under Valgrind memcheck: start-up, one query answered, SIGTERM.
// Any invalid access or leak of the daemon's own code makes the daemon exit
// with memcheck's error status instead of 0.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "service_under_test.h"

namespace {

std::string memcheckLogs(const std::filesystem::path& dir) {
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string().rfind("memcheck.", 0) != 0) continue;
    std::ifstream in(entry.path());
    std::stringstream body;
    body << in.rdbuf();
    text += "== " + entry.path().filename().string() + "\n" + body.str();
  }
  return text;
}

TEST(DaemonMemcheck, AnswersOneQueryAndStopsWithoutErrorOrLeak) {
  ServiceDir dir;
  Daemon daemon;
  const std::vector<std::string> valgrind = {
      "valgrind", "--tool=memcheck", "--error-exitcode=99", "--leak-check=full", "--num-callers=64",
      "--errors-for-leak-kinds=definite,indirect,possible", "--show-leak-kinds=definite,indirect,possible",
      "--suppressions=" QEL_OPENCL_SUPPRESSIONS, "--log-file=" + (dir.path / "memcheck.%p.log").string()};
  // The kernel cache stays warm: building the kernel under memcheck takes
  // about a minute (the cold build is covered by the load tests).
  ASSERT_TRUE(daemon.start(dir.path, valgrind, 600.0, false)) << memcheckLogs(dir.path);

  const ExampleChain& query = exampleChains()[1];
  const int fd = connectToService(60.0);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(sendAll(fd, requestBytes(4, static_cast<uint32_t>(query.xyz.size() / 3), 0, query.xyz)));
  Ending ending;
  const std::string response = readToEnd(fd, 600.0, &ending);
  close(fd);
  std::string why;
  EXPECT_TRUE(sameAnswer(expectedAnswer(query.xyz, 4), response, &why)) << why;

  ASSERT_TRUE(daemon.signal(SIGTERM));
  ASSERT_TRUE(daemon.waitForEnd(600.0));
  EXPECT_EQ(daemon.exitStatus, 0) << memcheckLogs(dir.path);
}

}  // namespace
