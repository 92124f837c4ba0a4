/*
 * Prepares and clusters the data for fitting: database entries are joined with their names and
 * classes, filtered to the folds chosen for fitting, and feature points are grouped by k-means.
 * The clustering assigns points with the same nearest-centre function that callers can use on the
 * result, so both break ties alike. Centres and points are flat arrays, dims floats after dims
 * floats.
 */
#include "fit_common.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "fit_folds.h"

// Line k of the names file belongs to entry k, so the order of both must match. Too few names give
// false, with the entries read so far left in the vector; surplus names are ignored.
bool readFitEntries(const char* dbPath, const char* namesPath, const char* lookupPath, std::vector<FitEntry>& entries) {
  std::ifstream db(dbPath, std::ios::binary);
  uint32_t counts[2];
  if (!db.read(reinterpret_cast<char*>(counts), 8)) return false;
  std::vector<uint32_t> records(2 * size_t(counts[1]));
  std::vector<float> values(2 * size_t(counts[0]));
  if (!db.read(reinterpret_cast<char*>(records.data()), 8 * std::streamsize(counts[1])) ||
      !db.read(reinterpret_cast<char*>(values.data()), 8 * std::streamsize(counts[0])))
    return false;
  std::map<std::string, std::string> classOf;
  std::ifstream lookup(lookupPath);
  for (std::string sid, sccs; lookup >> sid >> sccs;) classOf[sid] = sccs;
  std::ifstream names(namesPath);
  std::string line;
  for (uint32_t k = 0; k < counts[1] && std::getline(names, line); ++k) {
    // "set/abc\t12" gives "abc"; a line without a tab or slash is used whole.
    const std::string path = line.substr(0, line.find('\t'));
    FitEntry e;
    e.sid = path.substr(path.rfind('/') + 1);
    // A name missing from the lookup gets an empty class.
    e.sccs = classOf[e.sid];
    e.values.assign(values.begin() + 2 * size_t(records[2 * k]),
                    values.begin() + 2 * (size_t(records[2 * k]) + records[2 * k + 1]));
    entries.push_back(std::move(e));
  }
  return entries.size() == counts[1];
}

// The pointers returned point into all, which must outlive them and not be resized.
std::vector<const FitEntry*> fitFoldEntries(const std::vector<FitEntry>& all, size_t* foldCount, size_t* fitFoldCount) {
  std::set<std::string> folds;
  for (const FitEntry& e : all) folds.insert(sccsPrefix(e.sccs, 2));
  const std::set<std::string> fitFolds = lettersFitFolds(folds);
  std::vector<const FitEntry*> fit;
  for (const FitEntry& e : all)
    if (fitFolds.count(sccsPrefix(e.sccs, 2))) fit.push_back(&e);
  *foldCount = folds.size();
  *fitFoldCount = fitFolds.size();
  return fit;
}

// The strict comparison leaves a tie with the lower index.
uint32_t nearestCentre(const std::vector<float>& centres, uint32_t count, uint32_t dims, const float* point) {
  uint32_t best = 0;
  float bestDistance = 0.0f;
  for (uint32_t c = 0; c < count; ++c) {
    float d = 0.0f;
    for (uint32_t k = 0; k < dims; ++k) {
      const float x = point[k] - centres[c * dims + k];
      d = d + x * x;
    }
    if (c == 0 || d < bestDistance) best = c, bestDistance = d;
  }
  return best;
}

// Needs at least one point, as the first centre is drawn modulo n. The same seed and points repeat
// the same draws.
std::vector<float> kMeans(const std::vector<float>& points, uint32_t dims, uint32_t count, uint32_t seed,
                          int rounds) {
  const size_t n = points.size() / dims;
  std::mt19937 random(seed);
  std::vector<float> centres;
  const size_t first = random() % n;
  centres.assign(points.begin() + first * dims, points.begin() + (first + 1) * dims);
  // Squared distance of each point to its nearest centre so far; only the newest centre has to be
  // compared in each pass.
  std::vector<double> nearestSq(n, 1e300);
  while (centres.size() < size_t(count) * dims) {
    const size_t c = centres.size() / dims - 1;
    double total = 0;
    for (size_t x = 0; x < n; ++x) {
      double d = 0;
      for (uint32_t k = 0; k < dims; ++k) {
        const double y = points[x * dims + k] - centres[c * dims + k];
        d += y * y;
      }
      nearestSq[x] = std::min(nearestSq[x], d);
      total += nearestSq[x];
    }
    // Draws a point with probability proportional to that distance: for distances 1, 0, 3 and a
    // pick of 2.5, the remainder stays 1.5 after the first two and the third point is chosen. The
    // bound on chosen keeps rounding from running past the last point.
    double pick = std::uniform_real_distribution<double>(0, total)(random);
    size_t chosen = 0;
    for (; chosen + 1 < n && (pick -= nearestSq[chosen]) > 0; ++chosen) {
    }
    centres.insert(centres.end(), points.begin() + chosen * dims, points.begin() + (chosen + 1) * dims);
  }
  for (int round = 0; round < rounds; ++round) {
    std::vector<double> sum(centres.size(), 0.0), number(count, 0.0);
    for (size_t x = 0; x < n; ++x) {
      const uint32_t c = nearestCentre(centres, count, dims, &points[x * dims]);
      number[c] += 1;
      for (uint32_t k = 0; k < dims; ++k) sum[c * dims + k] += points[x * dims + k];
    }
    // A centre that attracted no points stays where it was, which also avoids dividing by zero.
    for (uint32_t c = 0; c < count; ++c)
      if (number[c] > 0)
        for (uint32_t k = 0; k < dims; ++k) centres[c * dims + k] = float(sum[c * dims + k] / number[c]);
  }
  return centres;
}
