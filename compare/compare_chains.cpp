/*
 * Compares two chains by aligning their profiles and measuring how well the paired C-alphas fit.
 * Both entry points check the chains, build a private profiled copy of each and hand the two to
 * compareProfiled. From there the order is fixed: the path gives the report and the pairs, the
 * pairs give the superposition, and both TM-scores need pairs and superposition together. A
 * failure returns false with a reason and leaves the caller's result untouched.
 */
#include "compare_chains.h"

#include <cmath>
#include <memory>

#include "aligners.h"
#include "divide_by_avg.h"
#include "normalised_score.h"
#include "profile.h"
#include "report.h"
#include "rmsd.h"
#include "scoring.h"

namespace {

// A chain's points and letters with the method's profile; seq points into
// the vectors.
struct ProfiledChain {
  std::vector<_point> points;
  std::vector<float> values;
  // Refers to the storage of the two vectors above, so a copied ProfiledChain would still point
  // into the original, and resizing a vector after profile() would leave this dangling.
  _seq seq;
};

// Fills the vectors before taking their addresses for seq, since assign may reallocate. The values
// are n rows of method.dim floats, so 100 residues with dim 4 take 400.
void profile(const ProfileMethod& method, const _point* points, uint32_t n, const std::string& residues,
             ProfiledChain* out) {
  out->points.assign(points, points + n);
  out->values.assign(static_cast<size_t>(n) * method.dim, 0.0f);
  computeProfile(out->points.data(), n, method.dim, method.widths, out->values.data());
  if (method.local) divideByAvg(method.dim, out->values.data(), 0, n);
  out->seq.length = n;
  out->seq.values = out->values.data();
  out->seq.coords = out->points.data();
  out->seq.residues = residues;
}

// The letter count is tested before the minimum length, so a chain of one point and no letters is
// reported as a mismatch, not as too short.
bool checkChain(const char* role, uint32_t n, size_t letters, std::string* error) {
  if (letters != n) {
    *error = std::string("chain ") + role + " has " + std::to_string(letters) + " letters for " +
             std::to_string(n) + " C-alphas";
    return false;
  }
  if (n < 2) {
    *error = std::string("chain ") + role + " has " + std::to_string(n) +
             " C-alpha residues, at least two are needed";
    return false;
  }
  return true;
}

// Passes a's points first and b's second, the order that makes the result move b onto a. Without
// pairs it returns the default identity motion.
Superposition superpose(const _point* a, const _point* b, const std::vector<AlignedPair>& pairs) {
  Superposition s;
  const int n = static_cast<int>(pairs.size());
  if (n == 0) return s;
  std::unique_ptr<double[][3]> first(new double[n][3]);
  std::unique_ptr<double[][3]> second(new double[n][3]);
  for (int k = 0; k < n; ++k) {
    const _point p = a[pairs[k].a], q = b[pairs[k].b];
    first[k][0] = p.x;
    first[k][1] = p.y;
    first[k][2] = p.z;
    second[k][0] = q.x;
    second[k][1] = q.y;
    second[k][2] = q.z;
  }
  double centre[3], shift[3], rmsd = 0.0;
  // The rmsd given back here is dropped; the comparison's own comes from buildReport.
  calculate_rotation_rmsd(first.get(), second.get(), n, centre, shift, s.rotation, &rmsd);
  // U (p - c) + c + shift = U p + (c + shift - U c)
  for (int r = 0; r < 3; ++r)
    s.translation[r] = centre[r] + shift[r] - dot(s.rotation[r], centre);
  return s;
}

bool compareProfiled(const ProfileMethod& method, const ProfiledChain& a, const ProfiledChain& b,
                     ChainComparison* out, std::string* error) {
  const uint32_t dim = method.dim;
  // Filled locally and moved to *out only at the end, so a failed alignment changes nothing there.
  ChainComparison result;
  const bool done = method.local ? localPath(dim, a.seq, b.seq, localNu(dim), localGap(dim), &result.path)
                                 : globalPath(dim, a.seq, b.seq, globalNu(dim), &result.path);
  if (!done) {
    *error = "not enough memory for the alignment matrix of " + std::to_string(a.seq.length) + " x " +
             std::to_string(b.seq.length) + " cells";
    return false;
  }
  const AlignmentReport report = buildReport(a.seq, b.seq, result.path);
  result.lengthA = a.seq.length;
  result.lengthB = b.seq.length;
  result.length = report.length;
  result.identity = report.identity;
  result.percentage = report.percentage;
  result.score = report.score;
  result.normalisedScore = normalisedScore(method.local, report.score, result.lengthA, result.lengthB);
  result.rmsd = report.rmsd;

  // The path runs right to left, so walking it backwards puts the pairs in chain order, and gap
  // columns are skipped. Columns (4,5), gap, (2,4) become the pairs (2,4), (4,5).
  for (auto column = result.path.columns.rbegin(); column != result.path.columns.rend(); ++column)
    if (column->kind == ColumnKind::pair) result.pairs.push_back({column->i, column->j});
  result.superposition = superpose(a.seq.coords, b.seq.coords, result.pairs);
  // Both scores use the same pairs and motion; only the length differs, which sets the divisor and
  // d0.
  result.tmScoreA = tmScoreOfPairs(a.seq.coords, b.seq.coords, result.pairs, result.superposition, result.lengthA);
  result.tmScoreB = tmScoreOfPairs(a.seq.coords, b.seq.coords, result.pairs, result.superposition, result.lengthB);
  *out = std::move(result);
  return true;
}

}  // namespace

bool compareChains(const ProfileMethod& method, const StructureChain& a, const StructureChain& b,
                   ChainComparison* out, std::string* error) {
  const uint32_t la = static_cast<uint32_t>(a.points.size()), lb = static_cast<uint32_t>(b.points.size());
  if (!checkChain("a", la, a.residues.size(), error) || !checkChain("b", lb, b.residues.size(), error))
    return false;
  ProfiledChain pa, pb;
  profile(method, a.points.data(), la, a.residues, &pa);
  profile(method, b.points.data(), lb, b.residues, &pb);
  return compareProfiled(method, pa, pb, out, error);
}

// The check can hold the letters only against length, so the caller must make sure that coords
// really has length points.
bool compareSeqs(const ProfileMethod& method, const _seq& a, const _seq& b, ChainComparison* out,
                 std::string* error) {
  if (!checkChain("a", a.length, a.residues.size(), error) || !checkChain("b", b.length, b.residues.size(), error))
    return false;
  ProfiledChain pa, pb;
  profile(method, a.coords, a.length, a.residues, &pa);
  profile(method, b.coords, b.length, b.residues, &pb);
  return compareProfiled(method, pa, pb, out, error);
}

double tmScoreD0(uint32_t length) {
  // cbrt accepts negative arguments, so chains shorter than 15 give a low d0 and not NaN. Length
  // 100 gives about 3.65; length 21 gives about 0.45 and is raised to 0.5, which also keeps the
  // later division by d0 squared away from zero.
  const double d0 = 1.24 * std::cbrt(static_cast<double>(length) - 15.0) - 1.8;
  return d0 < 0.5 ? 0.5 : d0;
}

// Works in double and rounds to float on return. tmScoreOfPairs applies the same motion itself in
// double, so its distances are free of that rounding.
_point superposed(const Superposition& s, const _point& p) {
  const double v[3] = {p.x, p.y, p.z};
  double w[3];
  for (int r = 0; r < 3; ++r) w[r] = dot(s.rotation[r], v) + s.translation[r];
  return _point{static_cast<float>(w[0]), static_cast<float>(w[1]), static_cast<float>(w[2])};
}

double tmScoreOfPairs(const _point* a, const _point* b, const std::vector<AlignedPair>& pairs,
                      const Superposition& s, uint32_t normLength) {
  if (normLength == 0) return 0.0;
  const double d0 = tmScoreD0(normLength);
  double sum = 0.0;
  for (const AlignedPair& pair : pairs) {
    const _point p = a[pair.a], q = b[pair.b];
    const double v[3] = {q.x, q.y, q.z};
    double d2 = 0.0;
    const double target[3] = {p.x, p.y, p.z};
    for (int r = 0; r < 3; ++r) {
      const double e = dot(s.rotation[r], v) + s.translation[r] - target[r];
      d2 += e * e;
    }
    // A perfect fit adds 1 and a pair d0 apart adds 0.5. Residues without a partner add nothing
    // but still count in normLength, so 50 perfect pairs over a length of 100 score 0.5.
    sum += 1.0 / (1.0 + d2 / (d0 * d0));
  }
  return sum / static_cast<double>(normLength);
}
