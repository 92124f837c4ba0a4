/*
 * Forms the clusters from a flat neighbour table and a heap of candidates. Every pair is stored
 * under both its entries, and start[k] to start[k + 1] bounds the neighbours of entry k. Counts in
 * the heap are not updated in place: open holds the current ones, and a candidate is compared with
 * it on reaching the top. clusterOrder flattens the finished clusters into one list.
 */
#include "clusters.h"

#include <algorithm>
#include <queue>
#include <utility>

namespace {

struct Neighbour {
  uint32_t entry;
  float raw;
  float norm;
};

// Heap order: the most neighbours first, then the lowest index.
struct Candidate {
  uint64_t count;
  uint32_t entry;
  bool operator<(const Candidate& other) const {
    return count < other.count || (count == other.count && entry > other.entry);
  }
};

}  // namespace

std::vector<Cluster> greedySetCover(uint64_t entries, const std::vector<ScoredPair>& pairs) {
  std::vector<uint64_t> start(entries + 1, 0);
  for (const ScoredPair& p : pairs) {
    ++start[p.i + 1];
    ++start[p.j + 1];
  }
  // Counts were put one place up, so the running sum gives first positions: counts 2, 1, 1 give
  // start 0, 2, 3, 4.
  for (uint64_t k = 0; k < entries; ++k) start[k + 1] += start[k];
  std::vector<Neighbour> neighbours(start[entries]);
  std::vector<uint64_t> fill(start.begin(), start.end() - 1);
  for (const ScoredPair& p : pairs) {
    neighbours[fill[p.i]++] = {p.j, p.raw, p.norm};
    neighbours[fill[p.j]++] = {p.i, p.raw, p.norm};
  }

  std::vector<uint64_t> open(entries);  // unclustered neighbours
  std::priority_queue<Candidate> heap;
  for (uint64_t k = 0; k < entries; ++k) {
    open[k] = start[k + 1] - start[k];
    heap.push({open[k], static_cast<uint32_t>(k)});
  }
  std::vector<char> clustered(entries, 0);
  std::vector<Cluster> clusters;
  std::vector<uint32_t> taken;
  while (!heap.empty()) {
    const Candidate top = heap.top();
    heap.pop();
    if (clustered[top.entry]) continue;
    // Counts only fall, so a candidate with an old count stands too high; it goes back with its
    // present one, and one that matches is the true maximum.
    if (top.count != open[top.entry]) {
      heap.push({open[top.entry], top.entry});
      continue;
    }
    Cluster cluster;
    cluster.representative = top.entry;
    clustered[top.entry] = 1;
    taken.assign(1, top.entry);
    for (uint64_t n = start[top.entry]; n < start[top.entry + 1]; ++n) {
      const Neighbour& nb = neighbours[n];
      if (clustered[nb.entry]) continue;
      clustered[nb.entry] = 1;
      taken.push_back(nb.entry);
      cluster.members.push_back({nb.entry, nb.raw, nb.norm});
    }
    // Runs after the whole new cluster is marked, so only entries still free lose a neighbour.
    for (const uint32_t t : taken)
      for (uint64_t n = start[t]; n < start[t + 1]; ++n)
        if (!clustered[neighbours[n].entry]) --open[neighbours[n].entry];
    std::sort(cluster.members.begin(), cluster.members.end(), [](const ClusterMember& x, const ClusterMember& y) {
      return x.norm > y.norm || (x.norm == y.norm && x.entry < y.entry);
    });
    clusters.push_back(std::move(cluster));
  }
  return clusters;
}

std::vector<uint32_t> clusterOrder(const std::vector<Cluster>& clusters) {
  std::vector<uint32_t> order;
  for (const Cluster& c : clusters) {
    order.push_back(c.representative);
    for (const ClusterMember& m : c.members) order.push_back(m.entry);
  }
  return order;
}
