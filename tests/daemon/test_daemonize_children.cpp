// The detached daemon must still be able to wait for processes it starts:
// the OpenCL runtime builds kernels by running the linker and waiting for
// it, and aborts the daemon when that wait fails.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "scratch_dir.h"
#include "daemonize.h"

namespace {

TEST(Daemonize, DetachedDaemonCanWaitForItsOwnChildren) {
  ScratchDir dir;
  const pid_t starter = fork();
  ASSERT_GE(starter, 0);
  if (starter == 0) {
    daemonize();  // the starter exits 0 here; the daemon goes on
    const pid_t child = fork();
    if (child == 0) _exit(7);
    int status = 0;
    const pid_t waited = waitpid(child, &status, 0);
    const bool ok = waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 7;
    std::ofstream("waited.txt") << (ok ? "ok" : "failed") << "\n";
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(starter, &status, 0), starter);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::string verdict;
  for (int k = 0; k < 500 && verdict.empty(); ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(dir.path / "waited.txt");
    std::getline(in, verdict);
  }
  EXPECT_EQ(verdict, "ok");
}

}  // namespace
