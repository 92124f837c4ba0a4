// Clusters of a database at a score threshold, by greedy set cover: the
// entry with the most unclustered neighbours (pairs at or above the
// threshold) becomes a representative and takes all its unclustered
// neighbours as members; the counts are updated and this repeats until
// every entry is in a cluster. Ties go to the lowest index, so entries
// without neighbours end as singletons in index order.
#pragma once

#include <cstdint>
#include <vector>

// One pair at or above the threshold, i < j.
struct ScoredPair {
  uint32_t i = 0;
  uint32_t j = 0;
  float raw = 0;
  float norm = 0;
};

struct ClusterMember {
  uint32_t entry = 0;
  float raw = 0;   // score with the representative
  float norm = 0;
};

struct Cluster {
  uint32_t representative = 0;
  std::vector<ClusterMember> members;  // representative excluded; norm descending, ties by index
};

// Clusters in the order they were formed.
std::vector<Cluster> greedySetCover(uint64_t entries, const std::vector<ScoredPair>& pairs);

// Entries cluster by cluster, each representative before its members.
std::vector<uint32_t> clusterOrder(const std::vector<Cluster>& clusters);
