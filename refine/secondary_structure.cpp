/*
 * Labels each residue of a chain as helix, strand or coil from distances between nearby residues,
 * then clears runs too short to count. The labels are plain strings, which alignSecondaryStructure
 * passes to the general label aligner.
 */
#include "secondary_structure.h"

#include <cmath>

namespace {

// Ideal distances d(1,3), d(1,4), d(1,5), d(2,4), d(2,5), d(3,5) of five
// consecutive C-alphas, and the tolerance.
constexpr double kHelix[6] = {5.45, 5.18, 6.37, 5.45, 5.18, 5.45};
constexpr double kHelixTolerance = 2.1;
constexpr double kStrand[6] = {6.1, 10.4, 13.0, 6.1, 10.4, 6.1};
constexpr double kStrandTolerance = 1.42;

double distance(const ChainCoords& c, uint32_t i, uint32_t j) {
  const double dx = c.x[i] - c.x[j], dy = c.y[i] - c.y[j], dz = c.z[i] - c.z[j];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool near(const double d[6], const double ideal[6], double tolerance) {
  for (int k = 0; k < 6; ++k)
    if (std::fabs(d[k] - ideal[k]) >= tolerance) return false;
  return true;
}

// Runs of letter shorter than minimum become coil.
void dropShortRuns(std::string& ss, char letter, size_t minimum) {
  for (size_t i = 0; i < ss.size();) {
    if (ss[i] != letter) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < ss.size() && ss[j] == letter) ++j;
    if (j - i < minimum)
      for (size_t k = i; k < j; ++k) ss[k] = 'C';
    i = j;
  }
}

}  // namespace

std::string assignSecondaryStructure(const ChainCoords& c) {
  const uint32_t n = c.size();
  std::string ss(n, 'C');
  // The first and last two residues lack a full window and stay coil. Writing i + 2 < n avoids the
  // unsigned wrap of n - 2 in short chains.
  for (uint32_t i = 2; i + 2 < n; ++i) {
    // The order must match that of kHelix and kStrand.
    const double d[6] = {distance(c, i - 2, i),     distance(c, i - 2, i + 1), distance(c, i - 2, i + 2),
                         distance(c, i - 1, i + 1), distance(c, i - 1, i + 2), distance(c, i, i + 2)};
    // Both cannot hold: the last-to-first distance d[2] must be below 8.47 for a helix and above
    // 11.58 for a strand.
    if (near(d, kHelix, kHelixTolerance))
      ss[i] = 'H';
    else if (near(d, kStrand, kStrandTolerance))
      ss[i] = 'E';
  }
  // A run of four H is erased, one of five stays.
  dropShortRuns(ss, 'H', 5);
  dropShortRuns(ss, 'E', 3);
  return ss;
}

void alignSecondaryStructure(const std::string& a, const std::string& b, RealignScratch& scratch,
                             Alignment* out) {
  alignLabels(a, b, -1.0f, scratch, out);
}
