// The in-process comparison against the qelOvO program, and its
// superposition and TM-scores against an independent computation.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "compare_chains.h"
#include "methods.h"
#include "normalised_score.h"
#include "pairwise_test_support.h"
#include "load_pdb.h"

namespace {

// Runs compareChains in process and checks its ChainComparison against the text printed by the
// qelOvO program, against an Eigen superposition, and against chains whose answer is known
// beforehand. Most chains come from chainFromPdb, so the program and the in-process call start
// from the same files. The pairs in the result index the points of the chains in the order given
// to compareChains, and the checks on scores, RMSD and superposition rest on that order.
const char* const kMethods[] = {"-nw1", "-nw2", "-sw1", "-sw2"};

// The chain of a PDB file as the structure record (residue numbers 1..n:
// the PDB reader gives none).
StructureChain chainFromPdb(const std::string& path) {
  // The width only affects the record's values, which are freed below without being read, so its
  // size does not reach the chain.
  const float widths[1] = {6.1f};
  _seq seq = loadPDB(path.c_str(), 1, widths);
  StructureChain chain;
  chain.residues = seq.residues;
  chain.points.assign(seq.coords, seq.coords + seq.length);
  for (uint32_t k = 0; k < seq.length; ++k) chain.ids.push_back({static_cast<int32_t>(k + 1), ' '});
  // The coordinates were copied by assign, so both arrays of the record can go; whoever calls
  // loadPDB has to free them.
  std::free(seq.values);
  std::free(seq.coords);
  return chain;
}

// Default stream formatting keeps six significant digits, so 12.345678 becomes 12.3457. Figures
// are thus compared as printed text, not bit for bit.
template <typename T>
std::string text(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// The two alignment lines without their index field, from the columns.
void alignmentLines(const StructureChain& a, const StructureChain& b, const ChainComparison& c, std::string* lineA,
                    std::string* lineB) {
  // The path stores its columns from the last to the first, so walking it backwards gives the
  // lines in reading order. In a gap column only the index of the chain that has a residue there
  // is read.
  for (auto column = c.path.columns.rbegin(); column != c.path.columns.rend(); ++column) {
    lineA->push_back(column->kind == ColumnKind::gapInA ? '-' : a.residues[column->i]);
    lineB->push_back(column->kind == ColumnKind::gapInB ? '-' : b.residues[column->j]);
  }
}

// Splits "12   ACD-" into the index "12" and the text "ACD-". The line needs a space with text
// after it, otherwise substr throws out_of_range.
std::string afterIndex(const std::string& line, std::string* index) {
  const size_t space = line.find(' ');
  *index = line.substr(0, space);
  return line.substr(line.find_first_not_of(' ', space));
}

TEST(CompareChains, MatchesQelOvOForEveryMethodAndBundledPair) {
  const std::vector<std::string> paths = examplePaths();
  // Without this, an empty or shrunken examples directory would let the loops below pass while
  // checking little or nothing.
  ASSERT_GE(paths.size(), 6u);
  for (const char* option : kMethods) {
    const ProfileMethod* method = findProfileMethod(option);
    for (const std::string& first : paths) {
      for (const std::string& second : paths) {
        SCOPED_TRACE(std::string(option) + " " + first + " " + second);
        const ProgramRun run = runQelOvO({option, first, second});
        ASSERT_EQ(run.status, 0);
        const std::vector<std::string> lines = splitLines(run.out);
        ASSERT_EQ(lines.size(), 7u);

        // qelOvO's aligner takes the second file as its first chain.
        const StructureChain a = chainFromPdb(second), b = chainFromPdb(first);
        ChainComparison c;
        std::string error;
        ASSERT_TRUE(compareChains(*method, a, b, &c, &error)) << error;

        std::string lineA, lineB, indexA, indexB;
        alignmentLines(a, b, c, &lineA, &lineB);
        EXPECT_EQ(lineA, afterIndex(lines[0], &indexA));
        EXPECT_EQ(lineB, afterIndex(lines[1], &indexB));
        // Must stop the test here, because front() on an empty vector is undefined.
        ASSERT_FALSE(c.pairs.empty());
        // The index field is the zero-based position of the first aligned pair: a first pair of
        // a=4 and b=0 prints 4 and 0.
        EXPECT_EQ(indexA, std::to_string(c.pairs.front().a));
        EXPECT_EQ(indexB, std::to_string(c.pairs.front().b));
        EXPECT_EQ(lines[3], "Alignment length: " + text(c.length));
        EXPECT_EQ(lines[4], "Percentage of matching residues: " + text(c.percentage) + " %");
        EXPECT_EQ(lines[5], "Score: " + text(c.score));
        EXPECT_EQ(lines[6], "RMSD: " + text(c.rmsd));

        // The length counts aligned pairs only, so columns with a gap add nothing to it.
        EXPECT_EQ(c.length, static_cast<int32_t>(c.pairs.size()));
        EXPECT_EQ(c.lengthA, a.points.size());
        EXPECT_EQ(c.lengthB, b.points.size());
        // Only local scores are normalised by the two chain lengths; a global method must report
        // its score unchanged.
        const float norm = method->local ? normalisedLocalScore(c.score, c.lengthA, c.lengthB) : c.score;
        EXPECT_EQ(c.normalisedScore, norm);
      }
    }
  }
}

// Kabsch by SVD (Eigen), d0 from precomputed values: TM-scores by each length.
void independentTmScores(const StructureChain& a, const StructureChain& b, const std::vector<AlignedPair>& pairs,
                         double d0A, double d0B, double* tmA, double* tmB, double* rmsd) {
  const Eigen::Index n = static_cast<Eigen::Index>(pairs.size());
  // Column k of P and Q holds the two partners of pair k, P from chain A and Q from chain B.
  Eigen::Matrix3Xd P(3, n), Q(3, n);
  for (Eigen::Index k = 0; k < n; ++k) {
    const _point p = a.points[pairs[k].a], q = b.points[pairs[k].b];
    P.col(k) << p.x, p.y, p.z;
    Q.col(k) << q.x, q.y, q.z;
  }
  const Eigen::Vector3d cp = P.rowwise().mean(), cq = Q.rowwise().mean();
  // With H built as Q times P transposed and split into U S V^T, the product V U^T turns B onto A.
  // Swapping P and Q here would give the inverse rotation.
  const Eigen::Matrix3d H = (Q.colwise() - cq) * (P.colwise() - cp).transpose();
  Eigen::JacobiSVD<Eigen::Matrix3d> svd(H, Eigen::ComputeFullU | Eigen::ComputeFullV);
  Eigen::Matrix3d fix = Eigen::Matrix3d::Identity();
  // A negative determinant means the best fit is a mirror image. Flipping the third axis, which
  // has the smallest singular value, gives the best proper rotation instead.
  fix(2, 2) = (svd.matrixV() * svd.matrixU().transpose()).determinant() < 0 ? -1.0 : 1.0;
  const Eigen::Matrix3d R = svd.matrixV() * fix * svd.matrixU().transpose();
  double sumA = 0, sumB = 0, sq = 0;
  for (Eigen::Index k = 0; k < n; ++k) {
    const double d2 = (R * (Q.col(k) - cq) + cp - P.col(k)).squaredNorm();
    // A pair at distance 0 adds 1 and a pair at distance d0 adds 0.5. The sums are later divided
    // by the full chain length, so unpaired residues count as zero.
    sumA += 1.0 / (1.0 + d2 / (d0A * d0A));
    sumB += 1.0 / (1.0 + d2 / (d0B * d0B));
    sq += d2;
  }
  *tmA = sumA / static_cast<double>(a.points.size());
  *tmB = sumB / static_cast<double>(b.points.size());
  *rmsd = std::sqrt(sq / static_cast<double>(n));
}

TEST(CompareChains, TmScoresMatchAnIndependentComputation) {
  // 1sp1 (29 residues) against 1sp2 (31): d0 1.18858 and 1.32460.
  const StructureChain a = chainFromPdb(std::string(QEL_EXAMPLES_DIR) + "/1sp1.pdb");
  const StructureChain b = chainFromPdb(std::string(QEL_EXAMPLES_DIR) + "/1sp2.pdb");
  // The d0 literals passed below belong to 29 and 31 residues, so a changed example file must fail
  // here first.
  ASSERT_EQ(a.points.size(), 29u);
  ASSERT_EQ(b.points.size(), 31u);
  for (const char* option : kMethods) {
    SCOPED_TRACE(option);
    ChainComparison c;
    std::string error;
    ASSERT_TRUE(compareChains(*findProfileMethod(option), a, b, &c, &error)) << error;
    ASSERT_GE(c.pairs.size(), 3u);
    double tmA, tmB, rmsd;
    independentTmScores(a, b, c.pairs, 1.1885764075772849, 1.3246042037392856, &tmA, &tmB, &rmsd);
    EXPECT_NEAR(c.tmScoreA, tmA, 1e-9);
    EXPECT_NEAR(c.tmScoreB, tmB, 1e-9);
    EXPECT_NEAR(c.rmsd, rmsd, 1e-6);
    EXPECT_GT(c.tmScoreA, 0.0);
    // Each pair adds at most 1, so 20 pairs in a chain of 29 can give no more than 20/29, about
    // 0.69.
    EXPECT_LE(c.tmScoreA, static_cast<double>(c.length) / 29.0);
  }
}

TEST(CompareChains, SuperpositionMovesBOntoAWithTheReportedRmsd) {
  const std::vector<std::string> paths = examplePaths();
  for (const char* option : {"-nw2", "-sw1"}) {
    // Written as x + 1 < size() because size() - 1 would wrap around for an empty list.
    for (size_t x = 0; x + 1 < paths.size(); ++x) {
      SCOPED_TRACE(std::string(option) + " " + paths[x] + " " + paths[x + 1]);
      const StructureChain a = chainFromPdb(paths[x]), b = chainFromPdb(paths[x + 1]);
      ChainComparison c;
      std::string error;
      ASSERT_TRUE(compareChains(*findProfileMethod(option), a, b, &c, &error)) << error;
      double sq = 0;
      for (const AlignedPair& pair : c.pairs) {
        const _point m = superposed(c.superposition, b.points[pair.b]);
        const _point p = a.points[pair.a];
        sq += (m.x - p.x) * double(m.x - p.x) + (m.y - p.y) * double(m.y - p.y) + (m.z - p.z) * double(m.z - p.z);
      }
      // superposed() rounds to float coordinates.
      EXPECT_NEAR(std::sqrt(sq / c.pairs.size()), c.rmsd, 1e-4);
      const double(*R)[3] = c.superposition.rotation;
      for (int r = 0; r < 3; ++r)
        for (int s = 0; s < 3; ++s) {
          // The product of rows r and s is 1 for a row with itself and 0 for two different rows,
          // which makes the matrix orthonormal and keeps distances unchanged.
          const double product = R[r][0] * R[s][0] + R[r][1] * R[s][1] + R[r][2] * R[s][2];
          EXPECT_NEAR(product, r == s ? 1.0 : 0.0, 1e-9);
        }
    }
  }
}

// A chain and a rigidly moved copy: the global method pairs residue for
// residue, the RMSD vanishes and both TM-scores are 1.
TEST(CompareChains, RigidCopyPairsEveryResidueWithTmScoreOne) {
  const StructureChain a = chainFromPdb(std::string(QEL_EXAMPLES_DIR) + "/bpti.pdb");
  StructureChain b;
  // The copy is turned by 0.7 radians about the z axis and then shifted by (12.5, -3, 7.25).
  const double c = std::cos(0.7), s = std::sin(0.7);
  for (const _point& p : a.points)
    b.points.push_back(_point{static_cast<float>(c * p.x - s * p.y + 12.5), static_cast<float>(s * p.x + c * p.y - 3.0),
                              static_cast<float>(p.z + 7.25)});
  // The letters have to match the points in number, or compareChains refuses the chain. The ids
  // stay empty, as the comparison works without them.
  b.residues = a.residues;
  for (const char* option : kMethods) {
    SCOPED_TRACE(option);
    ChainComparison cmp;
    std::string error;
    ASSERT_TRUE(compareChains(*findProfileMethod(option), a, b, &cmp, &error)) << error;
    if (findProfileMethod(option)->local) {
      // A local alignment may leave out residues at the ends, so up to two missing pairs are
      // accepted.
      ASSERT_GE(cmp.pairs.size(), a.points.size() - 2);
    } else {
      ASSERT_EQ(cmp.pairs.size(), a.points.size());
    }
    for (const AlignedPair& pair : cmp.pairs) EXPECT_EQ(pair.a, pair.b);
    // The moved coordinates are rounded to float, so the RMSD is tiny but not exactly zero.
    EXPECT_LT(cmp.rmsd, 1e-3);
    // The scores divide by the whole chain: 48 perfect pairs out of 50 residues give 0.96.
    const double expected = static_cast<double>(cmp.pairs.size()) / a.points.size();
    EXPECT_NEAR(cmp.tmScoreA, expected, 1e-6);
    EXPECT_NEAR(cmp.tmScoreB, expected, 1e-6);
    EXPECT_EQ(cmp.identity, cmp.length);
  }
}

TEST(CompareChains, TmScoreD0FollowsTheFormulaWithItsFloor) {
  const struct {
    uint32_t length;
    double d0;
  } cases[] = {{0, 0.5},  {10, 0.5}, {15, 0.5}, {16, 0.5}, {21, 0.5}, {22, 0.572034666637762},
               {50, 2.2561222246338515}, {100, 3.6520687934761424}, {300, 6.360247012899328}};
  // The values follow 1.24 * cbrt(length - 15) - 1.8 with a floor of 0.5. Length 21 gives 0.453
  // and is raised to 0.5, while 22 gives 0.572 and is kept. Lengths 0 and 10 also show that the
  // unsigned subtraction must not wrap.
  for (const auto& k : cases) EXPECT_NEAR(tmScoreD0(k.length), k.d0, 1e-12) << k.length;
}

TEST(CompareChains, RefusesChainsItCannotAlign) {
  StructureChain two, one, mismatched;
  two.points = {{0, 0, 0}, {3.8f, 0, 0}};
  two.residues = "AG";
  one.points = {{0, 0, 0}};
  one.residues = "A";
  mismatched.points = two.points;
  mismatched.residues = "A";
  ChainComparison c;
  std::string error;
  EXPECT_FALSE(compareChains(*findProfileMethod("-sw1"), two, one, &c, &error));
  EXPECT_NE(error.find("at least two"), std::string::npos) << error;
  // Two points with one letter: the counts disagree, so the chain is refused although it is long
  // enough.
  EXPECT_FALSE(compareChains(*findProfileMethod("-nw1"), mismatched, two, &c, &error));
  EXPECT_NE(error.find("letters"), std::string::npos) << error;
  // Two residues are the shortest chain accepted, which fixes the limit from the other side.
  EXPECT_TRUE(compareChains(*findProfileMethod("-nw1"), two, two, &c, &error)) << error;
}

TEST(CompareChains, SeqRecordsGiveTheSameComparison) {
  const std::string path = std::string(QEL_EXAMPLES_DIR) + "/3znf.pdb";
  const std::string other = std::string(QEL_EXAMPLES_DIR) + "/1sp2.pdb";
  // chainFromPdb loads with 6.1, so the exact equalities below hold only if the comparison does
  // not depend on the width given to loadPDB.
  const float widths[1] = {9.9f};
  _seq a = loadPDB(path.c_str(), 1, widths), b = loadPDB(other.c_str(), 1, widths);
  ChainComparison fromSeq, fromChain;
  std::string error;
  ASSERT_TRUE(compareSeqs(*findProfileMethod("-sw2"), a, b, &fromSeq, &error)) << error;
  ASSERT_TRUE(compareChains(*findProfileMethod("-sw2"), chainFromPdb(path), chainFromPdb(other), &fromChain, &error));
  EXPECT_EQ(fromSeq.score, fromChain.score);
  EXPECT_EQ(fromSeq.rmsd, fromChain.rmsd);
  EXPECT_EQ(fromSeq.pairs.size(), fromChain.pairs.size());
  // compareSeqs leaves the arrays with its caller, so they are freed here after the last use.
  std::free(a.values);
  std::free(a.coords);
  std::free(b.values);
  std::free(b.coords);
}

}  // namespace
