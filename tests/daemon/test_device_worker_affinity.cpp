// The device workers are pinned only on the whole machine and never over the
// user's own POCL_AFFINITY; a daemon never leaves the CPUs it was given.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "daemon_process.h"
#include "device_worker_affinity.h"
#include "request_bytes.h"
#include "service_dir.h"
#include "test_database.h"

namespace {

namespace fs = std::filesystem;

TEST(DeviceWorkerAffinity, PinsOnlyOnTheWholeMachineWhenTheUserSaidNothing) {
  struct Case {
    const char* setting;
    long allowed, online;
    bool pin;
  };
  for (const Case& c : {Case{nullptr, 15, 15, true}, Case{nullptr, 2, 15, false}, Case{nullptr, 1, 1, false},
                        Case{"0", 15, 15, false}, Case{"1", 2, 15, false}, Case{"", 15, 15, false}})
    EXPECT_EQ(shouldPinDeviceWorkers(c.setting, c.allowed, c.online), c.pin)
        << (c.setting ? c.setting : "unset") << " " << c.allowed << "/" << c.online;
}

// The CPU sets of every thread of process pid.
std::vector<std::set<int>> threadCpuSets(pid_t pid) {
  std::vector<std::set<int>> sets;
  for (const fs::directory_entry& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(std::stoi(task.path().filename().string()), sizeof cpus, &cpus) != 0) continue;
    std::set<int> set;
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &cpus)) set.insert(c);
    sets.push_back(set);
  }
  return sets;
}

// A daemon that has answered one query: its device is open and its workers run.
struct AnsweringDaemon {
  ServiceDir dir;
  PortDaemon daemon{dir.path};
  std::string answer;
  AnsweringDaemon() {
    const std::vector<float>& xyz = sharedChains()[0].xyz;
    answer = askPort(daemon.port, requestBytes(3, static_cast<uint32_t>(xyz.size() / 3), 0, xyz));
  }
};

TEST(DeviceWorkerAffinity, ADaemonGivenFewerCpusKeepsEveryThreadOnThem) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one CPU";
  // The first allowed CPU alone, inherited by the daemon.
  cpu_set_t one;
  CPU_ZERO(&one);
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  {
    AnsweringDaemon running;
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    ASSERT_GT(running.daemon.pid, 0) << running.daemon.start.err;
    EXPECT_EQ(running.answer.size(), 3u * 8u);
    const std::vector<std::set<int>> sets = threadCpuSets(running.daemon.pid);
    ASSERT_FALSE(sets.empty());
    for (const std::set<int>& set : sets) EXPECT_EQ(set, std::set<int>{first});
  }
  sched_setaffinity(0, sizeof all, &all);
}

TEST(DeviceWorkerAffinity, OnTheWholeMachineTheWorkersArePinned) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 2 || CPU_COUNT(&all) != sysconf(_SC_NPROCESSORS_ONLN))
    GTEST_SKIP() << "not on every CPU of the machine";
  if (getenv("POCL_AFFINITY") != nullptr) GTEST_SKIP() << "POCL_AFFINITY set by the user";
  AnsweringDaemon running;
  ASSERT_GT(running.daemon.pid, 0) << running.daemon.start.err;
  EXPECT_EQ(running.answer.size(), 3u * 8u);
  size_t pinned = 0;
  for (const std::set<int>& set : threadCpuSets(running.daemon.pid)) pinned += set.size() == 1;
  EXPECT_GE(pinned, 2u);  // one worker per core
}

}  // namespace
