// Writes a qelAvA database of synthetic chains for the all-pairs benchmarks:
// compact random walks of C-alpha positions (3.8 A steps, kept inside a
// sphere of protein-like radius) and their profiles.
//   make_bench_db OUT N DIM [MIN_LEN MAX_LEN SEED]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <vector>

#include "db_format.h"
#include "profile.h"

namespace {

std::vector<_point> compactWalk(std::mt19937& rng, uint32_t n) {
  std::normal_distribution<float> normal(0.0f, 1.0f);
  const float radius = 2.2f * std::pow(static_cast<float>(n), 0.38f) * 1.6f;
  std::vector<_point> points(n);
  _point at{0.0f, 0.0f, 0.0f};
  for (uint32_t r = 0; r < n; ++r) {
    points[r] = at;
    for (int attempt = 0; attempt < 64; ++attempt) {
      const float dx = normal(rng), dy = normal(rng), dz = normal(rng);
      const float len = std::sqrt(dx * dx + dy * dy + dz * dz) + 1e-6f;
      const _point next{at.x + 3.8f * dx / len, at.y + 3.8f * dy / len, at.z + 3.8f * dz / len};
      if (std::sqrt(next.x * next.x + next.y * next.y + next.z * next.z) < radius || attempt == 63) {
        at = next;
        break;
      }
    }
  }
  return points;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 7) {
    std::fprintf(stderr, "usage: %s OUT N DIM [MIN_LEN MAX_LEN SEED]\n", argv[0]);
    return 1;
  }
  const uint32_t count = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const uint32_t dim = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
  const uint32_t minLen = argc == 7 ? static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)) : 100;
  const uint32_t maxLen = argc == 7 ? static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 10)) : 400;
  const uint32_t seed = argc == 7 ? static_cast<uint32_t>(std::strtoul(argv[6], nullptr, 10)) : 1;
  if ((dim != 1 && dim != 2) || minLen < 1 || maxLen < minLen) {
    std::fprintf(stderr, "DIM must be 1 or 2 and 1 <= MIN_LEN <= MAX_LEN\n");
    return 1;
  }
  // The widths of -nw1 / -nw2.
  const float widths1[] = {6.1f};
  const float widths2[] = {5.4f, 14.3f};
  std::mt19937 rng(seed);
  std::uniform_int_distribution<uint32_t> length(minLen, maxLen);
  std::vector<std::vector<float>> profiles(count);
  for (auto& p : profiles) {
    const uint32_t n = length(rng);
    const std::vector<_point> chain = compactWalk(rng, n);
    p.resize(static_cast<size_t>(n) * dim);
    computeProfile(chain.data(), n, dim, dim == 1 ? widths1 : widths2, p.data());
  }
  std::ofstream out(argv[1], std::ios::binary);
  const std::string bytes = encodeProfileDb(dim, profiles);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
