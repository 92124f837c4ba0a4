/*
 * Builds databases in memory from seeded chains: member k comes from seed + k, so a test can
 * regenerate or perturb any member by passing that sum to movedMemberProfile.
 */
#include "index_fixtures.h"

#include <random>

#include "engine_profiles.h"

FixtureDb fixtureDb(uint32_t count, const std::vector<uint32_t>& lengths, uint32_t seed) {
  FixtureDb db;
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t n = lengths[k % lengths.size()];
    db.members.push_back(memberProfile(wanderingChain(n, seed + k)));
    // The start counts residues, hence the halving, and must be taken before values grows.
    db.records.insert(db.records.end(), {uint32_t(db.values.size() / 2), n});
    db.values.insert(db.values.end(), db.members.back().begin(), db.members.back().end());
    addIndexEntry(&db.builder, db.members.back().data(), n);
  }
  return db;
}

std::vector<float> movedMemberProfile(uint32_t n, uint32_t seed, uint32_t shiftSeed) {
  std::vector<float> moved = wanderingChain(n, seed);
  std::mt19937 random(shiftSeed);
  std::normal_distribution<float> shift(0.0f, 0.5f);
  for (float& c : moved) c += shift(random);
  return memberProfile(moved);
}
