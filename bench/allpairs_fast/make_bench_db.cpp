// Writes a qelAvA database for the all-pairs benchmarks: synthetic chains
// (compact random walks of C-alpha positions, 3.8 A steps, kept inside a
// sphere of protein-like radius) or PDB files, repeated COPIES times; the
// profiles use the widths of -nw1 / -nw2.
//   make_bench_db OUT N DIM [MIN_LEN MAX_LEN SEED]
//   make_bench_db OUT --pdb DIM COPIES FILE...
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "db_format.h"
#include "load_pdb.h"
#include "profile.h"

namespace {

// Each step draws three normal deviates and scales them to length 3.8, which gives a direction
// with no preferred axis. A step that would leave the sphere is drawn again from the same
// position.
std::vector<_point> compactWalk(std::mt19937& rng, uint32_t n) {
  std::normal_distribution<float> normal(0.0f, 1.0f);
  // The bound grows slowly with chain length: n = 100 gives about 20.3, and n = 1 gives 3.52.
  const float radius = 2.2f * std::pow(static_cast<float>(n), 0.38f) * 1.6f;
  std::vector<_point> points(n);
  _point at{0.0f, 0.0f, 0.0f};
  for (uint32_t r = 0; r < n; ++r) {
    points[r] = at;
    for (int attempt = 0; attempt < 64; ++attempt) {
      const float dx = normal(rng), dy = normal(rng), dz = normal(rng);
      // The small term keeps the divisions below defined if all three draws are zero.
      const float len = std::sqrt(dx * dx + dy * dy + dz * dz) + 1e-6f;
      const _point next{at.x + 3.8f * dx / len, at.y + 3.8f * dy / len, at.z + 3.8f * dz / len};
      // The 64th draw is accepted even outside the sphere, so the walk moves on at every residue
      // and the bound is not strict.
      if (std::sqrt(next.x * next.x + next.y * next.y + next.z * next.z) < radius || attempt == 63) {
        at = next;
        break;
      }
    }
  }
  return points;
}

// The widths of -nw1 / -nw2.
const float kWidths1[] = {6.1f};
// One width per dimension, so the array passed along must match dim.
const float kWidths2[] = {5.4f, 14.3f};

bool write(const char* path, uint32_t dim, const std::vector<std::vector<float>>& profiles) {
  std::ofstream out(path, std::ios::binary);
  const std::string bytes = encodeProfileDb(dim, profiles);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream in a failed state, so this one test covers both opening
  // and writing.
  if (!out) std::fprintf(stderr, "cannot write %s\n", path);
  return static_cast<bool>(out);
}

int fromPdb(int argc, char** argv) {
  const uint32_t dim = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
  const uint32_t copies = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
  if (dim != 1 && dim != 2) return 1;
  std::vector<std::vector<float>> distinct;
  for (int a = 5; a < argc; ++a) {
    _seq seq = loadPDB(argv[a], static_cast<int>(dim), dim == 1 ? kWidths1 : kWidths2);
    // Copies length x dim floats, so the loader's buffers can be freed right after.
    distinct.emplace_back(seq.values, seq.values + static_cast<size_t>(seq.length) * dim);
    std::free(seq.values);
    std::free(seq.coords);
  }
  std::vector<std::vector<float>> profiles;
  // Repeats the whole set rather than each file: A and B with two copies give A, B, A, B.
  for (uint32_t c = 0; c < copies; ++c) profiles.insert(profiles.end(), distinct.begin(), distinct.end());
  return write(argv[1], dim, profiles) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Must precede the count test: --pdb with two files also has argc 7 and would be read as the
  // synthetic form.
  if (argc >= 6 && std::string(argv[2]) == "--pdb") return fromPdb(argc, argv);
  if (argc != 4 && argc != 7) {
    std::fprintf(stderr, "usage: %s OUT N DIM [MIN_LEN MAX_LEN SEED]\n       %s OUT --pdb DIM COPIES FILE...\n",
                 argv[0], argv[0]);
    return 1;
  }
  const uint32_t count = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const uint32_t dim = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
  const uint32_t minLen = argc == 7 ? static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)) : 100;
  const uint32_t maxLen = argc == 7 ? static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 10)) : 400;
  const uint32_t seed = argc == 7 ? static_cast<uint32_t>(std::strtoul(argv[6], nullptr, 10)) : 1;
  // Text that is not a number parses as 0 and is refused here for DIM and MIN_LEN; the
  // distribution below also needs minLen <= maxLen.
  if ((dim != 1 && dim != 2) || minLen < 1 || maxLen < minLen) {
    std::fprintf(stderr, "DIM must be 1 or 2 and 1 <= MIN_LEN <= MAX_LEN\n");
    return 1;
  }
  // One generator supplies both lengths and walks, so adding or reordering draws changes every
  // later chain. DIM draws nothing: the same seed gives the same chains for 1 and 2.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<uint32_t> length(minLen, maxLen);
  std::vector<std::vector<float>> profiles(count);
  for (auto& p : profiles) {
    const uint32_t n = length(rng);
    const std::vector<_point> chain = compactWalk(rng, n);
    p.resize(static_cast<size_t>(n) * dim);
    computeProfile(chain.data(), n, dim, dim == 1 ? kWidths1 : kWidths2, p.data());
  }
  return write(argv[1], dim, profiles) ? 0 : 1;
}
