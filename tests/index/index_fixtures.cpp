#include "index_fixtures.h"

#include "engine_profiles.h"

FixtureDb fixtureDb(uint32_t count, const std::vector<uint32_t>& lengths, uint32_t seed) {
  FixtureDb db;
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t n = lengths[k % lengths.size()];
    db.members.push_back(memberProfile(wanderingChain(n, seed + k)));
    db.records.insert(db.records.end(), {uint32_t(db.values.size() / 2), n});
    db.values.insert(db.values.end(), db.members.back().begin(), db.members.back().end());
    addIndexEntry(&db.builder, db.members.back().data(), n);
  }
  return db;
}
