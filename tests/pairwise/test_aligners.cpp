// Full-matrix aligners: paths on small profiles, real structures against the
// one-row reference scores, and the matrix size guard.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "aligners.h"
#include "alignment_matrix.h"
#include "divide_by_avg.h"
#include "pairwise_test_support.h"
#include "load_pdb.h"
#include "score_only.h"
#include "scoring.h"

namespace {

// A chain from dim-1 profile values; residues and coordinates are dummies.
struct ProfileChain {
  // seq holds raw pointers into these two vectors, so they must live as long as it does and must
  // not be resized. A copied chain's seq would still point into the original; use the object in
  // place.
  std::vector<float> values;
  std::vector<_point> points;
  _seq seq;
  // points takes its size from the member values, not from v, which has been moved from by then.
  // This relies on values being declared first.
  explicit ProfileChain(std::vector<float> v) : values(std::move(v)), points(values.size(), _point{0, 0, 0}) {
    seq.length = static_cast<uint32_t>(values.size());
    seq.values = values.data();
    seq.coords = points.data();
    seq.residues = std::string(values.size(), 'A');
  }
};

// Lists pair columns in path order, which runs from the end of the alignment back to its start.
std::vector<AlignmentColumn> pairs(std::initializer_list<std::pair<uint32_t, uint32_t>> ij) {
  std::vector<AlignmentColumn> columns;
  for (const auto& [i, j] : ij) columns.push_back({ColumnKind::pair, i, j});
  return columns;
}

void expectColumns(const AlignmentPath& path, const std::vector<AlignmentColumn>& expected) {
  // Stops this helper before the loop could index past a shorter path. An ASSERT returns only from
  // the function it is in, so the calling test goes on.
  ASSERT_EQ(path.columns.size(), expected.size());
  for (size_t c = 0; c < expected.size(); ++c) {
    EXPECT_EQ(path.columns[c].kind, expected[c].kind) << "column " << c;
    EXPECT_EQ(path.columns[c].i, expected[c].i) << "column " << c;
    EXPECT_EQ(path.columns[c].j, expected[c].j) << "column " << c;
  }
}

TEST(LocalPath, EqualMaximaTakeLowestColumnThenLowestRow) {
  // Two cells reach 1; the first in column order starts the walk.
  const ProfileChain two({0, 0});
  // The zeros at either end match the two zeros of the short chain equally well, while the 9s
  // between them match nothing.
  const ProfileChain twoPeaks({0, 0, 9, 9, 0, 0});
  AlignmentPath path;
  ASSERT_TRUE(localPath(1, twoPeaks.seq, two.seq, 0.67f, -0.53f, &path));
  EXPECT_EQ(path.score, 1.0f);
  expectColumns(path, pairs({{1, 1}, {0, 0}}));
  // Swapping the chains swaps rows and columns, so the tie is decided once by row and once by
  // column. Both times the path must end at (1, 1).
  ASSERT_TRUE(localPath(1, two.seq, twoPeaks.seq, 0.67f, -0.53f, &path));
  EXPECT_EQ(path.score, 1.0f);
  expectColumns(path, pairs({{1, 1}, {0, 0}}));
}

TEST(LocalPath, NoPositiveCellGivesEmptyPath) {
  // The equal values meet only at (0, 1) and (1, 0), which lie on the zero border. The one inner
  // cell compares 5 with 0, so no cell rises above zero.
  const ProfileChain a({0, 5}), b({5, 0});
  AlignmentPath path;
  // A leftover column shows that localPath clears the path it is given, even when it finds
  // nothing.
  path.columns = pairs({{7, 7}});
  ASSERT_TRUE(localPath(1, a.seq, b.seq, 0.67f, -0.53f, &path));
  EXPECT_TRUE(path.columns.empty());
  EXPECT_EQ(path.score, 0.0f);
}

TEST(GlobalPath, WalkReachingColumnZeroLeavesEarlierResiduesOut) {
  const ProfileChain a({0, 0});
  const ProfileChain b({5, 5, 5, 5, 5, 0, 0});
  AlignmentPath path;
  ASSERT_TRUE(globalPath(1, a.seq, b.seq, 0.24f, &path));
  // Residue 0 of a is reached at residue 5 of b and the walk ends there: residues 0 to 4 of b get
  // no gap columns.
  expectColumns(path, pairs({{1, 6}, {0, 5}}));
  // Only the pair (1, 6) adds to the sum, as (0, 5) lies on the zero border. That leaves one
  // fastExp(0.0), which globalFinalScore then turns into the final score using lengths 2 and 7.
  EXPECT_EQ(path.score, globalFinalScore(static_cast<float>(fastExp(0.0)), 2, 7));
}

TEST(GlobalPath, SingleResidueChainPairsLastResidues) {
  // With one residue the whole matrix is border, so the score is 0. The last residues are still
  // paired, although their values 1 and 3 differ.
  const ProfileChain a({1}), b({1, 2, 3});
  AlignmentPath path;
  ASSERT_TRUE(globalPath(1, a.seq, b.seq, 0.24f, &path));
  expectColumns(path, pairs({{0, 2}}));
  EXPECT_EQ(path.score, 0.0f);
}

// Owns the arrays that loadPDB hands over and releases them with std::free. Copying is deleted
// because two owners would free the same memory twice.
struct RealChain {
  _seq seq;
  RealChain(const std::string& path, int dim, const float* widths, bool normalise) {
    seq = loadPDB(path.c_str(), dim, widths);
    // Rescales the profile in place. The tests pass the method's local flag here, so only the -sw
    // methods work on divided values.
    if (normalise) divideByAvg(static_cast<uint32_t>(dim), seq.values, 0, seq.length);
  }
  ~RealChain() {
    std::free(seq.values);
    std::free(seq.coords);
  }
  RealChain(const RealChain&) = delete;
  RealChain& operator=(const RealChain&) = delete;
};

struct MethodCase {
  const char* name;
  uint32_t dim;
  // One-width methods fill the second place with 0; dim tells how many widths apply.
  float widths[2];
  bool local;
};

const MethodCase kMethods[] = {
    {"-nw1", 1, {6.1f, 0}, false},
    {"-nw2", 2, {5.4f, 14.3f}, false},
    {"-sw1", 1, {5.7f, 0}, true},
    {"-sw2", 2, {5.0f, 14.5f}, true},
};

std::vector<std::string> structurePaths() {
  std::vector<std::string> paths = examplePaths();
  paths.push_back(QEL_SOURCE_DIR "/../shared/pdb/1ni7.pdb");
  return paths;
}

// Runs every ordered pair of structures, each with itself included, through all four methods. The
// comparison has no tolerance, so a change in the order of float operations in either the matrix
// or the one-row code can make it fail.
TEST(RealStructures, ScoresEqualOneRowReferenceBitForBit) {
  for (const MethodCase& m : kMethods) {
    for (const std::string& pa : structurePaths()) {
      RealChain a(pa, static_cast<int>(m.dim), m.widths, m.local);
      // Chains without residues are skipped, since the checks below expect at least one column.
      if (a.seq.length == 0) continue;
      for (const std::string& pb : structurePaths()) {
        RealChain b(pb, static_cast<int>(m.dim), m.widths, m.local);
        if (b.seq.length == 0) continue;
        AlignmentPath path;
        float reference;
        if (m.local) {
          ASSERT_TRUE(localPath(m.dim, a.seq, b.seq, localNu(m.dim), localGap(m.dim), &path));
          reference = sw(m.dim, a.seq.values, b.seq.values, 0, a.seq.length, 0,
                         static_cast<int32_t>(b.seq.length), localNu(m.dim), localGap(m.dim));
        } else {
          ASSERT_TRUE(globalPath(m.dim, a.seq, b.seq, globalNu(m.dim), &path));
          reference = nw(m.dim, a.seq.values, b.seq.values, 0, a.seq.length, 0,
                         static_cast<int32_t>(b.seq.length), globalNu(m.dim));
        }
        EXPECT_EQ(path.score, reference) << m.name << " " << pa << " " << pb;
        // Must come before back(), which is undefined on an empty vector. The last column is the
        // start of the alignment, and it has to be a pair, not a gap.
        ASSERT_FALSE(path.columns.empty());
        EXPECT_EQ(path.columns.back().kind, ColumnKind::pair);
      }
    }
  }
}

TEST(RealStructures, IdenticalChainsPairEveryResidueOnTheDiagonal) {
  for (const MethodCase& m : kMethods) {
    RealChain a(QEL_EXAMPLES_DIR "/1hpv.pdb", static_cast<int>(m.dim), m.widths, m.local);
    RealChain b(QEL_EXAMPLES_DIR "/1hpv.pdb", static_cast<int>(m.dim), m.widths, m.local);
    const uint32_t n = a.seq.length;
    ASSERT_EQ(n, 99u);
    AlignmentPath path;
    if (m.local) {
      ASSERT_TRUE(localPath(m.dim, a.seq, b.seq, localNu(m.dim), localGap(m.dim), &path));
      // Each identical pair adds 1 except the one at residue 0, which lies on the zero border: 99
      // residues give 98.
      EXPECT_EQ(path.score, static_cast<float>(n - 1)) << m.name;
    } else {
      ASSERT_TRUE(globalPath(m.dim, a.seq, b.seq, globalNu(m.dim), &path));
    }
    ASSERT_EQ(path.columns.size(), n) << m.name;
    for (uint32_t c = 0; c < n; ++c) {
      EXPECT_EQ(path.columns[c].kind, ColumnKind::pair);
      // Columns run backwards, so column 0 is the pair (98, 98) and column 98 is (0, 0).
      EXPECT_EQ(path.columns[c].i, n - 1 - c);
      EXPECT_EQ(path.columns[c].j, n - 1 - c);
    }
  }
}

TEST(Matrix, SizeComputationRefusesOverflow) {
  size_t bytes = 0;
  ASSERT_TRUE(matrixBytes(3, 2, &bytes));
  // Six cells of 8 bytes make 48, plus one row pointer for each of the 2 columns: 64 bytes where
  // pointers take 8.
  EXPECT_EQ(bytes, 3 * 2 * sizeof(_cell) + 2 * sizeof(_cell*));
  EXPECT_EQ(sizeof(_cell), 8u);
  const uint32_t big = std::numeric_limits<uint32_t>::max();
  // Nearly 2^64 cells of 8 bytes need about 2^67 bytes, more than a 64-bit size_t can hold.
  EXPECT_FALSE(matrixBytes(big, big, &bytes));
}

TEST(Matrix, AllocationBeyondMemoryFailsCleanly) {
  // 2^51 cells: fits in size_t, beyond any machine's memory.
  EXPECT_EQ(allocateMatrix(1u << 31, 1u << 20), nullptr);
  const uint32_t big = std::numeric_limits<uint32_t>::max();
  // Here the byte count itself overflows, and the caller sees the same null result as when memory
  // runs out.
  EXPECT_EQ(allocateMatrix(big, big), nullptr);
}

TEST(Matrix, BorderIsZero) {
  // The first index runs over the second size: matrix[j][i] with j below 3 and i below 4.
  // releaseMatrix is given that same 3. Only row 0 and column 0 are checked for zero.
  _cell** matrix = allocateMatrix(4, 3);
  ASSERT_NE(matrix, nullptr);
  for (uint32_t j = 0; j < 3; ++j) EXPECT_EQ(matrix[j][0].score, 0.0f);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(matrix[0][i].score, 0.0f);
  releaseMatrix(matrix, 3);
}

}  // namespace
