/*
 * Merges the candidates that all ranks hold and has rank 0 write the table. The summed counts are
 * known to every rank, so all cut the entries into the same runs, gather one run at a time and
 * keep rank 0's memory bounded for ordinary entries. The calls are collective: every rank must
 * enter with the same number of entries and pass through the same steps.
 */
#include "gather_table.h"

#include <mpi.h>

#include <algorithm>
#include <sstream>

#include "pair_table.h"
#include "rank_output.h"

namespace {

// Candidates gathered by rank 0 at once when writing the table.
constexpr uint64_t kChunkCandidates = uint64_t{1} << 21;

// Travels as raw bytes, so it must stay trivially copyable with the same layout on every rank.
struct PackedCandidate {
  uint32_t entry;
  uint32_t partner;
  float score;
};

struct PackedSample {
  uint32_t entry;
  SampledScore sample;
};

// Rank 0 receives every rank's items (nothing elsewhere).
template <class T>
std::vector<T> gatherOnRoot(const std::vector<T>& mine, int rank, int ranks) {
  std::vector<int> counts(static_cast<size_t>(ranks)), starts(static_cast<size_t>(ranks));
  // Sizes and offsets are ints in bytes, which is why the table is gathered in runs: 2097152
  // candidates of 12 bytes are about 25 million bytes.
  const int bytes = static_cast<int>(mine.size() * sizeof(T));
  MPI_Gather(&bytes, 1, MPI_INT, counts.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
  std::vector<T> all;
  // Only the root needs offsets and room; MPI ignores the receive arguments on the other ranks.
  if (rank == 0) {
    int64_t offset = 0;
    for (int r = 0; r < ranks; ++r) {
      starts[static_cast<size_t>(r)] = static_cast<int>(offset);
      offset += counts[static_cast<size_t>(r)];
    }
    all.resize(static_cast<size_t>(offset) / sizeof(T));
  }
  MPI_Gatherv(mine.data(), bytes, MPI_BYTE, all.data(), counts.data(), starts.data(), MPI_BYTE, 0, MPI_COMM_WORLD);
  return all;
}

}  // namespace

void gatherAndWriteTable(const CandidateStore& store, const ProfileSet& set, bool local, unsigned dim,
                         double maxEvalue, const std::vector<NamesEntry>& names, int rank, int ranks) {
  const BackgroundOptions backgroundOptions = pairBackgroundOptions(local, dim);
  const uint32_t n = set.count;
  std::vector<uint32_t> held(n), total(n);
  // With a top-K limit the store counts an entry's candidates in sizes; without one they are the
  // length of its kept list.
  for (uint32_t e = 0; e < n; ++e)
    held[e] = static_cast<uint32_t>(store.rule.topK ? store.sizes[e] : store.kept[e].size());
  // Every rank has the same n and so makes the same number of reduce calls.
  for (uint32_t at = 0; at < n;) {
    const int piece = static_cast<int>(std::min<uint32_t>(n - at, 1u << 24));
    MPI_Allreduce(held.data() + at, total.data() + at, piece, MPI_UINT32_T, MPI_SUM, MPI_COMM_WORLD);
    at += static_cast<uint32_t>(piece);
  }
  // Rank 0 writes each run of entries into text, then text out.
  std::ostringstream text;
  TableSink sink;
  if (rank == 0) {
    beginTable(&sink, text, TableFormat::tsv, kPairColumns);
    if (!writeAll(text.str())) abortJob("Error, cannot write the table");
  }
  for (uint32_t a = 0; a < n;) {
    uint32_t b = a;
    // The first entry is taken whatever its size, so the loop always advances. Totals of 1500000,
    // 500000 and 200000 give a run of the first two, as the third would pass 2097152.
    uint64_t sum = 0;
    while (b < n && (b == a || sum + total[b] <= kChunkCandidates)) sum += total[b++];
    std::vector<PackedCandidate> mine;
    std::vector<PackedSample> mySamples;
    for (uint32_t e = a; e < b; ++e) {
      for (const Candidate& c : candidatesOf(store, e)) mine.push_back({e, c.partner, c.score});
      if (!store.samples.samples.empty())
        for (const SampledScore& s : store.samples.samples[e]) mySamples.push_back({e, s});
    }
    // Both gathers run on every rank in this order, even with nothing to send, or the ranks would
    // wait for each other.
    const std::vector<PackedCandidate> all = gatherOnRoot(mine, rank, ranks);
    const std::vector<PackedSample> allSamples = gatherOnRoot(mySamples, rank, ranks);
    if (rank == 0) {
      // Indexed from the start of the run, so entry e is at e - a.
      std::vector<std::vector<Candidate>> byEntry(b - a);
      for (const PackedCandidate& p : all) byEntry[p.entry - a].push_back({p.score, p.partner});
      std::vector<std::vector<SampledScore>> samples(b - a);
      for (const PackedSample& p : allSamples) samples[p.entry - a].push_back(p.sample);
      text.str("");
      for (uint32_t e = a; e < b; ++e) {
        // Each rank selected among its own scores alone, so the merged list has to be selected
        // again before it is written.
        finishSelection(store.rule, e, byEntry[e - a]);
        // An entry has n - 1 possible partners, as it is not paired with itself.
        const ScoreBackground background =
            fitSampledBackground(std::move(samples[e - a]), n > 0 ? n - 1 : 0, set.lengths[e], backgroundOptions);
        writeEntryRows(&sink, e, byEntry[e - a], names, set.lengths, local, background, maxEvalue);
      }
      if (!writeAll(text.str())) abortJob("Error, cannot write the table");
    }
    a = b;
  }
}
