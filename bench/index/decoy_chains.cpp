/*
 * Grows a chain from the origin one segment at a time, keeping the cheapest of several random
 * placements, and converts names to and from the seed and length that rebuild it. All draws of a
 * chain come from one generator, so adding, removing or reordering a draw changes every later
 * residue and the chains that existing names stand for.
 */
#include "decoy_chains.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

struct Vec {
  float x, y, z;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec unit(Vec a) { return a * (1.0f / std::sqrt(dot(a, a))); }

Vec randomDirection(std::mt19937_64& random) {
  std::normal_distribution<float> g(0.0f, 1.0f);
  return unit({g(random), g(random), g(random)});
}

enum Segment { kHelix, kStrand, kLoop };

// The residues of one segment after the point from, along axis.
std::vector<Vec> segment(Segment type, int length, Vec from, Vec axis, std::mt19937_64& random) {
  // With axis a unit vector, side and other complete a right-angled unit frame, so other needs no
  // normalising.
  const Vec side = unit(cross(axis, randomDirection(random))), other = cross(axis, side);
  std::vector<Vec> out;
  Vec at = from;
  for (int r = 0; r < length; ++r) {
    Vec step;
    if (type == kHelix) {  // 1.5 A rise and 100 degrees a residue at radius 2.3 A
      const float a0 = 1.745f * r, a1 = 1.745f * (r + 1);
      step = axis * 1.5f + side * (2.3f * (std::cos(a1) - std::cos(a0))) + other * (2.3f * (std::sin(a1) - std::sin(a0)));
    } else if (type == kStrand) {  // zig-zag
      step = axis * 3.3f + side * (r % 2 == 0 ? 1.9f : -1.9f);
    } else {
      // The jitter is shorter than the axis, so the sum is at least 0.1 long and unit never
      // divides by zero.
      step = unit(axis + randomDirection(random) * 0.9f);
    }
    // Every step is rescaled to 3.8 A, the usual distance between neighbouring C-alphas. The helix
    // step (about 3.83) and the strand step (about 3.81) hardly change; the loop step has length 1
    // before this.
    at = at + unit(step) * 3.8f;
    out.push_back(at);
  }
  return out;
}

}  // namespace

// The length only decides where growth stops, so for one seed a shorter chain is the beginning of
// a longer one.
std::vector<_point> decoyChain(uint64_t seed, uint32_t length) {
  std::mt19937_64 random(seed * 0x9E3779B97F4A7C15ull + 29);
  std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
  std::vector<Vec> chain = {{0.0f, 0.0f, 0.0f}};
  while (chain.size() < length) {
    const float pick = uniform(random);
    const Segment type = pick < 0.38f ? kHelix : pick < 0.62f ? kStrand : kLoop;
    const int residues = type == kHelix ? 6 + int(random() % 15) : type == kStrand ? 4 + int(random() % 7)
                                                                                   : 2 + int(random() % 6);
    Vec centre = {0.0f, 0.0f, 0.0f};
    for (const Vec& p : chain) centre = centre + p;
    centre = centre * (1.0f / float(chain.size()));
    std::vector<Vec> best;
    float bestCost = 0.0f;
    for (int attempt = 0; attempt < 12; ++attempt) {
      std::vector<Vec> tried = segment(type, residues, chain.back(), randomDirection(random), random);
      float clashes = 0.0f;
      for (const Vec& s : tried)
        for (size_t k = 0; k + 2 < chain.size(); ++k) {
          const Vec d = s - chain[k];
          if (dot(d, d) < 16.0f) clashes += 1.0f;
        }
      const Vec middle = tried[tried.size() / 2] - centre;
      // A clash costs as much as 1.67 A of distance from the centre, and the random term at most 1
      // A.
      const float cost = 3.0f * std::sqrt(dot(middle, middle)) + 5.0f * clashes + 3.0f * uniform(random);
      if (best.empty() || cost < bestCost) {
        best = std::move(tried);
        bestCost = cost;
      }
    }
    for (const Vec& p : best)
      if (chain.size() < length) chain.push_back(p);
  }
  std::vector<_point> points;
  points.reserve(chain.size());
  for (const Vec& p : chain) points.push_back({p.x, p.y, p.z});
  return points;
}

std::string decoyName(uint64_t seed, uint32_t length) {
  return "decoy:" + std::to_string(seed) + ":" + std::to_string(length);
}

bool parseDecoyName(const std::string& name, uint64_t* seed, uint32_t* length) {
  unsigned long long s = 0;
  unsigned l = 0;
  int used = 0;
  // %n is not counted in sscanf's result, hence 2. Comparing used with the size rejects trailing
  // text: "decoy:5:100x" stops at 11 of 12 characters. The outputs are written only on success.
  if (std::sscanf(name.c_str(), "decoy:%llu:%u%n", &s, &l, &used) != 2 || size_t(used) != name.size()) return false;
  *seed = s;
  *length = l;
  return true;
}

std::vector<_point> perturbedChain(const std::vector<_point>& chain, double sigma, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::normal_distribution<float> move(0.0f, static_cast<float>(sigma));
  std::vector<_point> out = chain;
  for (_point& p : out) {
    p.x += move(random);
    p.y += move(random);
    p.z += move(random);
  }
  return out;
}
