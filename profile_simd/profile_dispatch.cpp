/*
 * Chooses the vector kernels for the profile computations and proves them before use. A candidate
 * level is run on a small synthetic chain and must reproduce the plain code bit for bit.
 * pickProfileKernels passes that check to pickVerifiedLevel and returns the accepted set, or null
 * for the plain code. The accessors below it cache their choice for the life of the process.
 */
#include "profile_dispatch.h"

#include <cmath>
#include <cstring>
#include <iostream>
#include <vector>

#include "laplace_seq.h"
#include "profile.h"
#include "profile_simd.h"

namespace {

// A winding chain of 21 residues at C-alpha spacing (more than a block of
// the widest set plus its neighbours), with a residue on top of a
// non-neighbour, and two residues far beyond every weight's range.
std::vector<_point> makeCheckChain() {
  std::vector<_point> points;
  for (int i = 0; i < 21; ++i) {
    const float a = 1.75f * static_cast<float>(i);
    points.push_back({2.3f * std::cos(a) + 0.11f * static_cast<float>(i), 2.3f * std::sin(a),
                      1.5f * static_cast<float>(i) - 15.0f});
  }
  points[14] = points[6];
  points[10] = {900.0f, -40.0f, 3.0f};
  points[11] = {-2.0e4f, 1.0e4f, 7.5f};
  return points;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  // Comparing bytes is stricter than ==: 0.0 and -0.0 differ, while NaNs with the same bits match.
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

}  // namespace

const ProfileKernelSet* profileKernelsFor(SimdLevel level) {
  // Must come before the switch, so that no set is built or handed out for a level this CPU cannot
  // run.
  if (!cpuRuns(level)) return nullptr;
  switch (level) {
    case SimdLevel::Sse2: {
      // A function-local static is built once, even with several threads, and the pointer returned
      // stays valid until the program ends.
      static const ProfileKernelSet set = sse2ProfileKernels();
      return &set;
    }
    case SimdLevel::Avx2: {
      static const ProfileKernelSet set = avx2ProfileKernels();
      return &set;
    }
    case SimdLevel::Avx512: {
      static const ProfileKernelSet set = avx512ProfileKernels();
      return &set;
    }
  }
  return nullptr;
}

bool profileFamilyPassesCheck(const ProfileKernelSet& set, SimdLevel level, ProfileFamily family,
                              const ProfileCheckFault& fault) {
  // Each flag excludes only the opposite family, so Both turns on the two checks.
  const bool profile = family != ProfileFamily::Laplace, laplace = family != ProfileFamily::Profile;
  const std::vector<_point> checkChain = makeCheckChain();
  const float widths[2][2] = {{6.1f, 0.0f}, {5.4f, 14.3f}};
  // The whole chain, a short one where most lanes are idle, and one with a
  // coordinate of 3e20.
  std::vector<_point> huge = checkChain;
  // Its square, 9e40, exceeds the float range, so the squared distances become infinite. Index 2
  // lies within the six residues used from this chain.
  huge[2].z = 3.0e20f;
  for (const uint32_t n : {static_cast<uint32_t>(checkChain.size()), 3u, 6u}) {
    const std::vector<_point>& chain = n == 6 ? huge : checkChain;
    for (uint32_t dim = 1; profile && dim <= 2; ++dim) {
      std::vector<float> want(n * dim), got(n * dim);
      computeProfilePlain(chain.data(), n, dim, widths[dim - 1], want.data());
      computeProfileOn(&set, 1, chain.data(), n, dim, widths[dim - 1], got.data());
      // A call for the last residues alone, so that partners run outside
      // the block's neighbourhood too.
      if (n > 3) computeProfileBlockOn(set, n - 3, chain.data(), n, dim, widths[dim - 1], got.data());
      // The hook gets the results before they are compared, so anything it changes in them decides
      // the verdict.
      if (fault) fault(level, got.data(), got.size());
      if (!sameBits(want, got)) return false;
    }
    if (!laplace) continue;
    std::vector<float> xyz;
    for (const _point& p : chain) xyz.insert(xyz.end(), {p.x, p.y, p.z});
    std::vector<float> want(2 * n), got(2 * n);
    // If the plain code cannot get its scratch memory there is nothing to compare with, and the
    // set counts as failed.
    if (!laplaceSeqPlain(xyz.data(), n, want.data())) return false;
    laplaceSeqOn(&set, 1, xyz.data(), n, got.data());
    if (fault) fault(level, got.data(), got.size());
    if (!sameBits(want, got)) return false;
  }
  return true;
}

bool profileKernelsPassCheck(const ProfileKernelSet& set, SimdLevel level, const ProfileCheckFault& fault) {
  return profileFamilyPassesCheck(set, level, ProfileFamily::Both, fault);
}

const ProfileKernelSet* pickProfileKernels(const SimdRequest& request, std::ostream& warnings,
                                           const ProfileCheckFault& fault, ProfileFamily family) {
  SimdLevel picked;
  // The lambda dereferences the set without a null test, so it relies on being called only for
  // levels the CPU runs. picked is read only when a level was accepted.
  const bool vector = pickVerifiedLevel(
      "profile kernels", request,
      [&](SimdLevel level) { return profileFamilyPassesCheck(*profileKernelsFor(level), level, family, fault); },
      warnings, picked);
  return vector ? profileKernelsFor(picked) : nullptr;
}

const ProfileKernelSet* profileKernels() {
  // The environment is read on the first call only; later changes to it have no effect.
  static const ProfileKernelSet* chosen = pickProfileKernels(simdRequestFromEnvironment(), std::cerr);
  return chosen;
}

const ProfileKernelSet* computeProfileKernels() {
  // Kept apart from the Laplace choice, so a mismatch in one family does not cost the other its
  // vector code.
  static const ProfileKernelSet* chosen =
      pickProfileKernels(simdRequestFromEnvironment(), std::cerr, {}, ProfileFamily::Profile);
  return chosen;
}

const ProfileKernelSet* laplaceKernels() {
  static const ProfileKernelSet* chosen =
      pickProfileKernels(simdRequestFromEnvironment(), std::cerr, {}, ProfileFamily::Laplace);
  return chosen;
}

const char* profileKernelsName() {
  const ProfileKernelSet* set = profileKernels();
  return set != nullptr ? set->name : "plain";
}
