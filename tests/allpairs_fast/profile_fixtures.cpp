/*
 * Builds in-memory profile databases and the text expected for them. Profiles come from random
 * walks or example PDB files, makeDb packs them into one value array with lengths and offsets, and
 * referenceOutput scores each pair with the plain nw or sw and formats one row per entry.
 */
#include "profile_fixtures.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "divide_by_avg.h"
#include "load_pdb.h"
#include "profile.h"
#include "score_only.h"
#include "scoring.h"

namespace {

const float kWidths1[] = {6.1f};
const float kWidths2[] = {5.4f, 14.3f};

}  // namespace

std::vector<float> randomWalkProfile(std::mt19937& rng, uint32_t length, uint32_t dim) {
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::vector<_point> points(length);
  _point at{0.0f, 0.0f, 0.0f};
  for (uint32_t r = 0; r < length; ++r) {
    // The point is stored before the step, so the chain starts at the origin. Each point still
    // uses three draws, the last one included, and reordering the draws would change the chain a
    // seed gives.
    points[r] = at;
    float dx = normal(rng), dy = normal(rng), dz = normal(rng);
    // The small term prevents division by zero and makes each step very slightly shorter than 3.8.
    const float n = std::sqrt(dx * dx + dy * dy + dz * dz) + 1e-6f;
    at.x += 3.8f * dx / n;
    at.y += 3.8f * dy / n;
    at.z += 3.8f * dz / n;
  }
  std::vector<float> values(static_cast<size_t>(length) * dim);
  computeProfile(points.data(), length, dim, dim == 1 ? kWidths1 : kWidths2, values.data());
  return values;
}

std::vector<float> examplePdbProfile(const std::string& name, uint32_t dim) {
  const std::string path = std::string(QEL_EXAMPLES_DIR) + "/" + name;
  _seq seq = loadPDB(path.c_str(), static_cast<int>(dim), dim == 1 ? kWidths1 : kWidths2);
  std::vector<float> values(seq.values, seq.values + static_cast<size_t>(seq.length) * dim);
  std::free(seq.values);
  std::free(seq.coords);
  return values;
}

ProfileSet TestDb::view() const {
  // The view holds pointers into this object's vectors, so it is valid only while the TestDb lives
  // and they are not resized.
  return ProfileSet{dim, values.data(), lengths.data(), offsets.data(), static_cast<uint32_t>(lengths.size())};
}

TestDb makeDb(uint32_t dim, const std::vector<std::vector<float>>& profiles, bool local) {
  TestDb db;
  db.dim = dim;
  for (const auto& p : profiles) {
    // Offsets count floats while lengths count points: with dim 2, profiles of 6 and 8 floats get
    // offsets 0 and 6 and lengths 3 and 4.
    db.offsets.push_back(static_cast<uint32_t>(db.values.size()));
    db.lengths.push_back(static_cast<uint32_t>(p.size() / dim));
    db.values.insert(db.values.end(), p.begin(), p.end());
  }
  // This runs once all entries are in place, so the array no longer moves; each entry is
  // normalised over its own range.
  if (local)
    for (size_t e = 0; e < profiles.size(); ++e) divideByAvg(dim, db.values.data(), db.offsets[e], db.lengths[e]);
  return db;
}

void streamRowText(const float* scores, uint32_t count, std::string& text) {
  std::ostringstream out;
  for (uint32_t t = 0; t < count; ++t) out << scores[t] << '\t';
  out << '\n';
  // The text is replaced, not appended to, which lets referenceOutput reuse one string for all
  // rows.
  text = out.str();
}

// Nothing is normalised here, so the local flag given to makeDb has to match the method.
std::string referenceOutput(const TestDb& db, PairMethod method) {
  std::string out, line;
  std::vector<float> scores;
  const float* v = db.values.data();
  const size_t n = db.lengths.size();
  for (size_t i = 0; i < n; ++i) {
    scores.clear();
    // Three entries give rows of 2, 1 and 0 scores; the last row is just a newline.
    for (size_t j = i + 1; j < n; ++j) {
      const int32_t lb = static_cast<int32_t>(db.lengths[i]);
      const float s = method == PairMethod::Local
                          ? sw(db.dim, v, v, db.offsets[j], db.lengths[j], db.offsets[i], lb, localNu(db.dim),
                               localGap(db.dim))
                          : nw(db.dim, v, v, db.offsets[j], db.lengths[j], db.offsets[i], lb, globalNu(db.dim));
      scores.push_back(s);
    }
    streamRowText(scores.data(), static_cast<uint32_t>(scores.size()), line);
    out += line;
  }
  return out;
}

std::vector<std::vector<float>> randomWalkProfiles(std::mt19937& rng, const std::vector<uint32_t>& lengths,
                                                   uint32_t dim) {
  std::vector<std::vector<float>> out;
  for (uint32_t length : lengths) out.push_back(randomWalkProfile(rng, length, dim));
  return out;
}

uint32_t bitsOf(float v) {
  uint32_t bits;
  // Copying the bytes keeps 0.0f (0x00000000) and -0.0f (0x80000000) apart, which == would call
  // equal.
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

std::string simdLevelName(SimdLevel level) {
  switch (level) {
    case SimdLevel::Sse2:
      return "Sse2";
    case SimdLevel::Avx2:
      return "Avx2";
    case SimdLevel::Avx512:
      return "Avx512";
  }
  // Reached only by a value outside the three cases above.
  return "Unknown";
}
