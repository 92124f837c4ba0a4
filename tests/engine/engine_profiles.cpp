/*
 * Turns coordinates into profiles of two floats per residue and scores them on the host and
 * through the engine, so tests can compare the two. Both scoring paths take the query raw, while
 * members are normalised beforehand. A DeviceDb must stay alive for as long as searches use its
 * descriptors.
 */
#include "engine_profiles.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "db_format.h"
#include "divide_by_avg.h"
#include "laplace_seq.h"
#include "chain_of_file.h"
#include "score_only.h"

std::vector<float> chainCoordinates(const std::string& pdbFile) {
  std::vector<float> xyz;
  for (const _point& p : pointsOfFile(pdbFile)) {
    xyz.push_back(p.x);
    xyz.push_back(p.y);
    xyz.push_back(p.z);
  }
  return xyz;
}

std::vector<float> wanderingChain(uint32_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> step(0.0f, 1.0f);
  std::vector<float> xyz;
  float x = 0, y = 0, z = 0, dx = 1, dy = 0, dz = 0;
  for (uint32_t k = 0; k < n; ++k) {
    // The point is stored before the step, so the chain starts at the origin, and a longer chain
    // of the same seed begins with the same points.
    xyz.insert(xyz.end(), {x, y, z});
    // Keep some memory of the last direction so the chain stays protein-like.
    dx = 0.6f * dx + step(random);
    dy = 0.6f * dy + step(random);
    dz = 0.6f * dz + step(random);
    // Scaling the direction to length 1 makes each step exactly 3.8 long, up to rounding.
    const float norm = std::sqrt(dx * dx + dy * dy + dz * dz);
    dx /= norm;
    dy /= norm;
    dz /= norm;
    x += 3.8f * dx;
    y += 3.8f * dy;
    z += 3.8f * dz;
  }
  return xyz;
}

std::vector<float> queryProfile(const std::vector<float>& coordinates) {
  const uint32_t n = static_cast<uint32_t>(coordinates.size() / 3);
  std::vector<float> profile(2 * n);
  laplaceSeq(coordinates.data(), n, profile.data());
  return profile;
}

std::vector<float> memberProfile(const std::vector<float>& coordinates) {
  std::vector<float> profile = queryProfile(coordinates);
  divideByAvg(2, profile.data(), 0, static_cast<uint32_t>(profile.size() / 2));
  return profile;
}

float hostScore(const std::vector<float>& member, const std::vector<float>& query, int kernelParam) {
  // Normalised in a copy, so the caller can pass the same raw query to search.
  std::vector<float> normalised = query;
  const uint32_t lq = static_cast<uint32_t>(query.size() / 2);
  const uint32_t lt = static_cast<uint32_t>(member.size() / 2);
  divideByAvg(2, normalised.data(), 0, lq);
  const float score = sw(2, member.data(), normalised.data(), 0, lt, 0, static_cast<int32_t>(lq), 0.41f, -0.5f);
  if (kernelParam != 1) return score;
  if (lq < 2 || lt < 2) return 0.0f;
  // Converted to float before multiplying, so long lengths cannot wrap in 32 bits. Lengths 41 and
  // 11 give 40 * 10 = 400, and the score is divided by 20.
  const float product = static_cast<float>(lq - 1) * static_cast<float>(lt - 1);
  return score / std::sqrt(product);
}

DeviceDb::DeviceDb(const std::vector<std::vector<float>>& members) {
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // next line loads it.
  std::ofstream("qel-sw.db", std::ios::binary) << encodeSearchDb(members);
  qel::_sequences_buffers host = qel::load_DB_from_disk("qel-sw.db");
  db = qel::load_DB_to_GPU(&host);
  std::free(host.values);
  std::free(host.indices);
}

DeviceDb::~DeviceDb() { qel::unloadDB_from_GPU(&db); }

std::vector<qel::_query_result> search(qel::_sequences_descs& db, const std::vector<float>& query, uint32_t count,
                                       int kernelParam) {
  std::vector<float> values = query;
  qel::_query q = {static_cast<uint32_t>(query.size() / 2), values.data(), count};
  // Filled with 12345 so that a slot the engine leaves unwritten stands out.
  std::vector<qel::_query_result> results(count, {12345u, 12345.0f});
  qel::queryDB(&q, &db, results.data(), count, kernelParam);
  return results;
}
