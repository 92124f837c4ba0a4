/*
 * Grows random protein-like chains residue by residue and turns them into two-value profiles for
 * the benchmarks. A query is the raw profile of one fresh chain, while database members are random
 * windows cut from the profiles of a few long chains and then normalised. One generator, seeded by
 * the caller and passed by reference, feeds all the steps, so adding, removing or reordering a
 * draw changes everything generated after it for the same seed.
 */
#include "synthetic_chains.h"

#include <cmath>

#include "divide_by_avg.h"
#include "laplace_seq.h"

namespace {

struct Vec {
  float x, y, z;
};

Vec add(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec scale(Vec a, float s) { return {a.x * s, a.y * s, a.z * s}; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// The argument must not be the zero vector, whose length would be divided by.
Vec unit(Vec a) { return scale(a, 1.0f / std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z)); }

// Three independent normal values have no preferred direction, so the normalised result is uniform
// over the sphere.
Vec randomDirection(std::mt19937& random) {
  std::normal_distribution<float> g(0.0f, 1.0f);
  return unit({g(random), g(random), g(random)});
}

std::vector<float> profileOf(const std::vector<float>& xyz) {
  const uint32_t n = static_cast<uint32_t>(xyz.size() / 3);
  std::vector<float> profile(2 * n);
  laplaceSeq(xyz.data(), n, profile.data());
  return profile;
}

}  // namespace

std::vector<float> syntheticChain(uint32_t n, std::mt19937& random) {
  std::vector<float> xyz;
  xyz.reserve(3 * n);
  Vec position = {0, 0, 0};
  std::uniform_int_distribution<int> kind(0, 2), helixLength(6, 20), strandLength(4, 10), loopLength(2, 6);
  while (xyz.size() < 3 * n) {
    const Vec axis = randomDirection(random);
    // The cross product makes side perpendicular to axis; with other it completes an orthonormal
    // frame in which the helix turns and the strand zig-zags.
    const Vec side = unit(cross(axis, randomDirection(random)));
    const Vec other = cross(axis, side);
    const int segment = kind(random);
    const int length = segment == 0 ? helixLength(random) : segment == 1 ? strandLength(random) : loopLength(random);
    // The second condition cuts the last segment short, so the chain ends at exactly n residues.
    for (int r = 0; r < length && xyz.size() < 3 * n; ++r) {
      Vec step;
      if (segment == 0) {  // alpha helix: 1.5 A rise, 100 degrees per residue, radius 2.3 A
        // The step is the difference between two successive points on the helix, so only the
        // change of angle from a0 to a1 matters, not the helix centre.
        const float a0 = 1.745f * r, a1 = 1.745f * (r + 1);
        step = add(scale(axis, 1.5f),
                   add(scale(side, 2.3f * (std::cos(a1) - std::cos(a0))), scale(other, 2.3f * (std::sin(a1) - std::sin(a0)))));
      } else if (segment == 1) {  // extended strand: zig-zag of 3.8 A steps
        step = add(scale(axis, 3.3f), scale(side, (r % 2 == 0 ? 1.9f : -1.9f)));
      } else {
        step = scale(randomDirection(random), 3.8f);
      }
      // Rescaling keeps neighbours 3.8 A apart in each segment kind; the strand step, for example,
      // is sqrt(3.3^2 + 1.9^2) = 3.81 long before it.
      position = add(position, scale(unit(step), 3.8f));
      xyz.insert(xyz.end(), {position.x, position.y, position.z});
    }
  }
  return xyz;
}

std::vector<std::vector<float>> syntheticMembers(uint32_t count, uint32_t shortest, uint32_t longest, uint32_t seed) {
  std::mt19937 random(seed);
  // With sources four times the longest member, sourceLength - n below cannot wrap: for longest =
  // 500 the offset reaches at least 1500.
  const uint32_t sourceLength = 4 * longest;
  std::vector<std::vector<float>> sources;
  for (int s = 0; s < 8; ++s) sources.push_back(profileOf(syntheticChain(sourceLength, random)));
  // The range 0 to 7 must match the eight sources built above.
  std::uniform_int_distribution<uint32_t> length(shortest, longest), source(0, 7);
  std::vector<std::vector<float>> members;
  members.reserve(count);
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t n = length(random);
    const uint32_t offset = std::uniform_int_distribution<uint32_t>(0, sourceLength - n)(random);
    const std::vector<float>& from = sources[source(random)];
    std::vector<float> member(from.begin() + 2 * offset, from.begin() + 2 * (offset + n));
    // Normalising follows the cut, because the mean has to be that of the window and not of the
    // whole source.
    divideByAvg(2, member.data(), 0, n);
    members.push_back(std::move(member));
  }
  return members;
}

std::vector<float> syntheticQuery(uint32_t n, uint32_t seed) {
  std::mt19937 random(seed);
  return profileOf(syntheticChain(n, random));
}
