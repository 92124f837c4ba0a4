// The compact aligners (codes only, two score columns) against the plain
// row-pointer aligners kept beside them: same paths, same score bits.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "aligners.h"
#include "alignment_matrix.h"
#include "direction_matrix.h"
#include "divide_by_avg.h"
#include "pairwise_test_support.h"
#include "load_pdb.h"
#include "reference_aligners.h"
#include "scoring.h"

namespace {

uint32_t bitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

void expectSamePath(const AlignmentPath& got, const AlignmentPath& want, const std::string& what) {
  EXPECT_EQ(bitsOf(got.score), bitsOf(want.score)) << what;
  ASSERT_EQ(got.columns.size(), want.columns.size()) << what;
  for (size_t c = 0; c < got.columns.size(); ++c) {
    ASSERT_EQ(got.columns[c].kind, want.columns[c].kind) << what << " column " << c;
    ASSERT_EQ(got.columns[c].i, want.columns[c].i) << what << " column " << c;
    ASSERT_EQ(got.columns[c].j, want.columns[c].j) << what << " column " << c;
  }
}

// The methods' parameters for dim 1 and 2; others for the run-time dimension.
void compareBoth(uint32_t dim, const _seq& a, const _seq& b, const std::string& what) {
  const bool known = dim == 1 || dim == 2;
  const float nuGlobal = known ? globalNu(dim) : 0.2f;
  const float nuLocal = known ? localNu(dim) : 0.3f, gap = known ? localGap(dim) : -0.45f;
  AlignmentPath got, want;
  ASSERT_TRUE(globalPath(dim, a, b, nuGlobal, &got));
  ASSERT_TRUE(referenceGlobalPath(dim, a, b, nuGlobal, &want));
  expectSamePath(got, want, "global " + what);
  ASSERT_TRUE(localPath(dim, a, b, nuLocal, gap, &got));
  ASSERT_TRUE(referenceLocalPath(dim, a, b, nuLocal, gap, &want));
  expectSamePath(got, want, "local " + what);
}

struct Profile {
  std::vector<float> values;
  std::vector<_point> points;
  _seq seq;
  Profile(std::vector<float> v, uint32_t dim) : values(std::move(v)), points(values.size() / dim, _point{0, 0, 0}) {
    seq.length = static_cast<uint32_t>(values.size() / dim);
    seq.values = values.data();
    seq.coords = points.data();
    seq.residues = std::string(seq.length, 'A');
  }
};

// Few distinct values make many equal candidates, so every tie rule and the
// choice among equal best cells are exercised; lengths 1 to 40.
TEST(CompactAligners, EqualThePlainAlignersOnTiedProfiles) {
  std::mt19937 random(17);
  for (int trial = 0; trial < 600; ++trial) {
    const uint32_t dim = 1 + trial % 3;  // 3: the run-time dimension path
    const uint32_t la = 1 + random() % 40, lb = 1 + random() % 40;
    const int distinct = 1 + static_cast<int>(random() % 4);
    auto values = [&](uint32_t n) {
      std::vector<float> v(n * dim);
      for (float& x : v) x = static_cast<float>(static_cast<int>(random() % distinct)) * 0.5f;
      return v;
    };
    const Profile a(values(la), dim), b(values(lb), dim);
    compareBoth(dim, a.seq, b.seq, "trial " + std::to_string(trial));
  }
}

TEST(CompactAligners, EqualThePlainAlignersOnRealStructures) {
  std::vector<std::string> paths = examplePaths();
  for (const char* name : {"d1mbaa_", "d1ecaa_", "1tim.pdb"})
    paths.push_back(std::string(QEL_SOURCE_DIR "/../shared/pdb-globins/pdb/") + name);
  const float widths[2][2] = {{6.1f, 0.0f}, {5.0f, 14.5f}};
  for (uint32_t dim : {1u, 2u}) {
    std::vector<_seq> chains;
    for (const std::string& p : paths) {
      _seq s = loadPDB(p.c_str(), static_cast<int>(dim), widths[dim - 1]);
      if (s.length == 0) continue;
      divideByAvg(dim, s.values, 0, s.length);
      chains.push_back(s);
    }
    for (const _seq& a : chains)
      for (const _seq& b : chains) compareBoth(dim, a, b, std::to_string(a.length) + " x " + std::to_string(b.length));
    for (_seq& s : chains) {
      std::free(s.values);
      std::free(s.coords);
    }
  }
}

TEST(DirectionMatrix, BorderCodesAreZero) {
  DirectionMatrix m;
  ASSERT_TRUE(allocateDirections(5, 4, &m));
  for (uint32_t j = 0; j < 4; ++j) EXPECT_EQ(m.at(0, j), 0);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(m.at(i, 0), 0);
  releaseDirections(&m);
  EXPECT_EQ(m.codes, nullptr);
}

// The compact matrix is refused exactly where the 8-byte-cell one would be:
// under an address-space limit the 8-byte size does not fit, though the
// codes themselves would.
TEST(DirectionMatrix, RefusedWhereTheCellMatrixWouldBe) {
#ifdef QEL_SANITIZED
  GTEST_SKIP() << "address-space limits do not mix with the sanitizer runtime";
#endif
  const uint32_t big = std::numeric_limits<uint32_t>::max();
  DirectionMatrix m;
  EXPECT_FALSE(allocateDirections(big, big, &m));
  EXPECT_FALSE(cellMatrixFits(1u << 31, 1u << 20));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit = {160u << 20, 160u << 20};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(10);
    DirectionMatrix small, large;
    if (!allocateDirections(2000, 2000, &small)) _exit(11);  // 32 MB as 8-byte cells
    releaseDirections(&small);
    if (allocateDirections(6000, 6000, &large)) _exit(12);  // 288 MB as 8-byte cells, 36 MB as codes
    if (cellMatrixFits(6000, 6000)) _exit(13);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
