// A daemon's working directory for one test: "qel-sw.db" of the chains and
// the kernel; on destruction checks that no sanitizer reported, then removes it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "daemon_process.h"
#include "test_database.h"

struct ServiceDir {
  std::filesystem::path path;
  explicit ServiceDir(const std::vector<TestChain>& chains = sharedChains()) : path(serviceDirectory(chains)) {}
  ~ServiceDir() {
    EXPECT_EQ(sanitizerReports(path), "");
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  ServiceDir(const ServiceDir&) = delete;
  ServiceDir& operator=(const ServiceDir&) = delete;
};
