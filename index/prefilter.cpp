#include "prefilter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "profile_letters.h"

namespace {

// Parts of a query's work per thread, so the threads share it out evenly,
// and the fewest entries worth a part (each part looks every word up).
constexpr uint32_t kPartsPerThread = 4;
constexpr uint32_t kEntriesPerPart = 16384;

// The diagonals of one entry that its hits gather on: each slot sums the
// hit scores of the diagonals within the band of its own; a hit on no
// slot's band takes the weakest slot's place when it scores more.
constexpr int kSlots = 4;
struct Slots {
  int32_t diagonal[kSlots];
  int32_t score[kSlots] = {0, 0, 0, 0};
  int32_t best() const { return std::max(std::max(score[0], score[1]), std::max(score[2], score[3])); }
};

void addHit(Slots& slots, int32_t diagonal, int32_t score, const PrefilterSettings& s) {
  int weakest = 0;
  for (int k = 0; k < kSlots; ++k) {
    if (slots.score[k] > 0 && std::abs(diagonal - slots.diagonal[k]) <= s.band) {
      slots.score[k] += score;
      return;
    }
    if (slots.score[k] < slots.score[weakest]) weakest = k;
  }
  if (score > slots.score[weakest]) {
    slots.diagonal[weakest] = diagonal;
    slots.score[weakest] = score;
  }
}

}  // namespace

std::vector<QueryWord> similarWords(const uint8_t* letters, uint32_t length, int minimumScore) {
  // Each letter's partners, best score first.
  static const auto partners = [] {
    std::vector<std::vector<uint8_t>> order(kLetterCount);
    for (uint32_t a = 0; a < kLetterCount; ++a) {
      for (uint32_t b = 0; b < kLetterCount; ++b) order[a].push_back(static_cast<uint8_t>(b));
      std::stable_sort(order[a].begin(), order[a].end(),
                       [a](uint8_t x, uint8_t y) { return kLetterScores[a][x] > kLetterScores[a][y]; });
    }
    return order;
  }();
  std::vector<QueryWord> words;
  for (uint32_t p = 1; p + kWordLength <= length; ++p) {
    const uint8_t* q = letters + p;
    bool valid = true;
    for (uint32_t k = 0; k < kWordLength; ++k) valid = valid && q[k] != kNoLetter;
    if (!valid) continue;
    // best[k]: the most the letters k .. end can still add.
    int32_t best[kWordLength + 1];
    best[kWordLength] = 0;
    for (uint32_t k = kWordLength; k-- > 0;) best[k] = best[k + 1] + kLetterScores[q[k]][partners[q[k]][0]];
    // Depth-first through the partners, cutting a branch once even its
    // best completion falls short.
    uint32_t choice[kWordLength] = {};
    int32_t sum[kWordLength + 1] = {};
    uint32_t word[kWordLength + 1] = {};
    int depth = 0;
    while (depth >= 0) {
      if (choice[depth] == kLetterCount) {
        if (--depth >= 0) ++choice[depth];
        continue;
      }
      const uint8_t letter = partners[q[depth]][choice[depth]];
      const int32_t score = sum[depth] + kLetterScores[q[depth]][letter];
      if (score + best[depth + 1] < minimumScore) {
        // The partners come best first: the rest of this level falls short too.
        choice[depth] = kLetterCount;
        continue;
      }
      const uint32_t extended = (word[depth] << 4) | letter;
      if (depth + 1 == int(kWordLength)) {
        words.push_back({p, extended, score});
        ++choice[depth];
      } else {
        sum[depth + 1] = score;
        word[depth + 1] = extended;
        choice[++depth] = 0;
      }
    }
  }
  return words;
}

// The best of diagonalScore over up to kSlots diagonals of one entry, in
// one pass along the query: the runs of the diagonals are independent, so
// they advance side by side.
float bestDiagonalScore(const float* query, uint32_t queryLength, const float* entry, uint32_t entryLength,
                        const int32_t* diagonals, int count) {
  constexpr int32_t kBlock = 64;
  constexpr float kOff = -1.0e30f;  // a cell off the diagonal: the run starts again after it
  int32_t first[kSlots], last[kSlots];
  int32_t from = int32_t(queryLength), to = 0;
  for (int k = 0; k < count; ++k) {
    first[k] = std::max(1, diagonals[k] + 1);
    last[k] = std::min(int32_t(queryLength), int32_t(entryLength) + diagonals[k]);
    if (first[k] < last[k]) from = std::min(from, first[k]), to = std::max(to, last[k]);
  }
  float run[kSlots] = {0.0f, 0.0f, 0.0f, 0.0f}, best[kSlots] = {0.0f, 0.0f, 0.0f, 0.0f};
  float cell[kSlots][kBlock];
  for (int32_t at = from; at < to; at += kBlock) {
    const int32_t n = std::min(kBlock, to - at);
    for (int k = 0; k < kSlots; ++k) {
      if (k >= count || first[k] >= last[k] || at + n <= first[k] || at >= last[k]) {
        for (int32_t c = 0; c < n; ++c) cell[k][c] = kOff;
        continue;
      }
      const int32_t lo = std::max(at, first[k]) - at, hi = std::min(at + n, last[k]) - at;
      for (int32_t c = 0; c < lo; ++c) cell[k][c] = kOff;
      const float* b = query + 2 * at;
      const float* a = entry + 2 * (at - diagonals[k]);
      for (int32_t c = lo; c < hi; ++c) {
        const float* bj = b + 2 * c;
        const float* ai = a + 2 * c;
        const float d0 = 3.0f * std::fabs((ai[0] - ai[-2]) - (bj[0] - bj[-2])) +
                         (std::fabs(ai[0] - bj[0]) + std::fabs(ai[-2] - bj[-2]));
        const float d1 = 3.0f * std::fabs((ai[1] - ai[-1]) - (bj[1] - bj[-1])) +
                         (std::fabs(ai[1] - bj[1]) + std::fabs(ai[-1] - bj[-1]));
        cell[k][c] = 1.0f - 0.41f * (d0 + d1);
      }
      for (int32_t c = hi; c < n; ++c) cell[k][c] = kOff;
    }
    for (int32_t c = 0; c < n; ++c)
      for (int k = 0; k < kSlots; ++k) {
        run[k] = std::max(0.0f, run[k] + cell[k][c]);
        best[k] = std::max(best[k], run[k]);
      }
  }
  return std::max(std::max(best[0], best[1]), std::max(best[2], best[3]));
}

float diagonalScore(const float* query, uint32_t queryLength, const float* entry, uint32_t entryLength,
                    int32_t diagonal) {
  return bestDiagonalScore(query, queryLength, entry, entryLength, &diagonal, 1);
}

std::vector<EntryScore> prefilterScores(const WordIndex& index, const EntryProfiles& profiles,
                                        const float* normalisedProfile, uint32_t length,
                                        const PrefilterSettings& settings, WorkerPool* pool) {
  std::vector<uint8_t> letters(length);
  profileLetters(normalisedProfile, length, letters.data());
  const std::vector<QueryWord> words = similarWords(letters.data(), length, settings.similarWordScore);
  const uint32_t entries = static_cast<uint32_t>(index.lengths.size());
  const uint32_t threads = pool != nullptr ? pool->threads() : 1;
  const uint32_t parts = std::max(1u, std::min(entries / kEntriesPerPart, threads * kPartsPerThread));
  const auto runParts = [&](const std::function<void(uint32_t)>& body) {
    if (pool != nullptr)
      pool->run(parts, body);
    else
      for (uint32_t part = 0; part < parts; ++part) body(part);
  };
  const auto partFrom = [&](uint32_t part) { return static_cast<uint32_t>(uint64_t(entries) * part / parts); };

  // Phase 1: every hit of every word, gathered per entry on its bands; a
  // histogram of the entries' best band sums (those above kHistogram - 1
  // counted there).
  constexpr int32_t kHistogram = 1024;
  std::vector<std::vector<Slots>> bands(parts);
  std::vector<std::vector<uint32_t>> histograms(parts, std::vector<uint32_t>(kHistogram, 0));
  runParts([&](uint32_t part) {
    const uint32_t from = partFrom(part), to = partFrom(part + 1);
    const uint32_t low = index.firstResidue[from], high = index.firstResidue[to];
    std::vector<Slots>& own = bands[part];
    own.assign(to - from, Slots());
    for (const QueryWord& w : words) {
      const uint32_t *begin, *end;
      wordPostings(index, w.word, &begin, &end);
      if (begin == end) continue;
      if (end - begin > 16) {
        begin = std::lower_bound(begin, end, low);
        end = std::lower_bound(begin, end, high);
      }
      for (const uint32_t* at = begin; at != end; ++at) {
        const uint32_t r = *at;
        if (r < low || r >= high) continue;
        const uint32_t t = entryOfResidue(index, r);
        const int32_t diagonal = int32_t(w.position) - int32_t(r - index.firstResidue[t]);
        addHit(own[t - from], diagonal, w.score, settings);
      }
    }
    for (const Slots& slot : own)
      if (slot.best() > 0) ++histograms[part][std::min(slot.best(), kHistogram - 1)];
  });

  // The lowest band sum whose entries, with all better ones, stay within
  // the share of the database scored on their diagonals.
  std::vector<uint64_t> histogram(kHistogram, 0);
  for (const auto& h : histograms)
    for (int32_t b = 0; b < kHistogram; ++b) histogram[b] += h[b];
  const uint64_t allowed = static_cast<uint64_t>(settings.diagonalShare * double(entries));
  int32_t cut = 1;
  uint64_t above = 0;
  for (int32_t b = kHistogram - 1; b >= 0; --b) {
    if (above + histogram[b] > allowed) {
      cut = std::max(cut, b + 1);
      break;
    }
    above += histogram[b];
  }

  // Phase 2: the diagonals of the entries kept.
  std::vector<std::vector<EntryScore>> found(parts);
  runParts([&](uint32_t part) {
    const uint32_t from = partFrom(part), to = partFrom(part + 1);
    for (uint32_t t = from; t < to; ++t) {
      const Slots& slot = bands[part][t - from];
      if (std::min(slot.best(), kHistogram - 1) < cut) continue;
      const uint32_t* record = profiles.records + 2 * size_t(t);
      const float* entry = profiles.values + 2 * size_t(record[0]);
      int32_t diagonals[kSlots];
      int count = 0;
      for (int k = 0; k < kSlots; ++k)
        if (slot.score[k] >= settings.slotScore) diagonals[count++] = slot.diagonal[k];
      const float score = bestDiagonalScore(normalisedProfile, length, entry, record[1], diagonals, count);
      if (score > 0.0f) found[part].push_back({t, score});
    }
    std::vector<Slots>().swap(bands[part]);
  });
  std::vector<EntryScore> scores;
  for (const auto& part : found) scores.insert(scores.end(), part.begin(), part.end());
  return scores;
}
