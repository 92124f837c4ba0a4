// The builder computes profiles on several threads at once; each must equal
// the profile computed alone.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "profile.h"

namespace {

// Makes one serial profile the reference, then has eight threads repeat the same computation five
// times each. The threads share the points and widths, which they read, while each writes to a
// result vector of its own. The comparison waits until all are joined and is exact, so a last-bit
// difference fails.
std::vector<_point> zigzag(uint32_t n) {
  std::vector<_point> points;
  for (uint32_t i = 0; i < n; ++i)
    points.push_back(
        {3.1f * static_cast<float>(i % 7), 2.2f * static_cast<float>(i), 0.37f * static_cast<float>(i % 3)});
  return points;
}

TEST(ProfileThreads, ConcurrentProfilesEqualTheSerialOne) {
  const uint32_t n = 300, dim = 2;
  const float widths[2] = {5.4f, 14.3f};
  const std::vector<_point> points = zigzag(n);
  std::vector<float> reference(n * dim);
  computeProfile(points.data(), n, dim, widths, reference.data());

  // All eight vectors exist before the first thread starts, so no reallocation moves a buffer in
  // use.
  std::vector<std::vector<float>> results(8, std::vector<float>(n * dim));
  std::vector<std::thread> threads;
  for (auto& result : results)
    threads.emplace_back([&] {
      for (int round = 0; round < 5; ++round) computeProfile(points.data(), n, dim, widths, result.data());
    });
  for (auto& t : threads) t.join();
  for (const auto& result : results) EXPECT_EQ(result, reference);
}

}  // namespace
