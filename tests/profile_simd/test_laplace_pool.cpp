#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "laplace_pool.h"
#include "laplace_seq.h"
#include "profile_dispatch.h"

namespace {

constexpr float kSentinel = -12345.0f;

std::vector<float> walk(uint32_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> step(0.0f, 1.0f);
  std::vector<float> xyz;
  float x = 1.0f, y = -2.0f, z = 0.5f;
  for (uint32_t i = 0; i < n; ++i) {
    const float dx = step(rng), dy = step(rng), dz = step(rng);
    const float scale = 3.8f / std::sqrt(dx * dx + dy * dy + dz * dz + 1e-12f);
    x += dx * scale;
    y += dy * scale;
    z += dz * scale;
    xyz.insert(xyz.end(), {x, y, z});
  }
  return xyz;
}

// The pool's output, bit for bit the plain one, nothing written past 2n.
void expectPlainBits(LaplacePool& pool, const std::vector<float>& xyz, uint32_t pooledFrom, const std::string& what) {
  const uint32_t n = static_cast<uint32_t>(xyz.size() / 3);
  std::vector<float> expected(2 * n + 2, kSentinel), got(2 * n + 2, kSentinel);
  ASSERT_TRUE(laplaceSeqPlain(xyz.data(), n, expected.data()));
  ASSERT_TRUE(pool.run(xyz.data(), n, got.data(), pooledFrom));
  EXPECT_EQ(std::memcmp(expected.data(), got.data(), got.size() * sizeof(float)), 0) << what;
}

}  // namespace

// Every chain length around the vector width and the pooling threshold, on
// no helper up to more helpers than cores, call after call on one pool.
TEST(LaplacePool, GivesThePlainBitsForAnyHelperCount) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned helpers : {0u, 1u, 3u, cores + 2}) {
    LaplacePool pool(profileKernels(), helpers);
    for (uint32_t n : {0u, 1u, 2u, 3u, 7u, 8u, 9u, 17u, 100u, 257u, 640u})
      for (uint32_t pooledFrom : {0u, LaplacePool::kPooledFrom})
        expectPlainBits(pool, walk(n, n + 3), pooledFrom,
                        "helpers " + std::to_string(helpers) + " n " + std::to_string(n));
  }
}

TEST(LaplacePool, PlainCodeWithoutKernels) {
  LaplacePool pool(nullptr, 4);
  EXPECT_EQ(pool.helpers(), 0u);
  expectPlainBits(pool, walk(50, 1), 0, "plain");
}

// Many short pooled rounds in a row: helpers woken late for one round must
// never work on the next one's task half-set.
TEST(LaplacePool, BackToBackRoundsStayExact) {
  LaplacePool pool(profileKernels(), 6);
  for (int round = 0; round < 300; ++round) {
    const uint32_t n = 20 + static_cast<uint32_t>(round % 7) * 9;
    expectPlainBits(pool, walk(n, static_cast<unsigned>(round)), 0, "round " + std::to_string(round));
  }
}
