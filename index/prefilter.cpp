#include "prefilter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "profile_letters.h"

namespace {

// Parts of a query's work per thread, so the threads share it out evenly,
// and the fewest entries worth a part (each part looks every word up).
constexpr uint32_t kPartsPerThread = 4;
constexpr uint32_t kEntriesPerPart = 16384;

// One entry's chain of hits so far.
struct Chain {
  int32_t lastPosition = -1;  // query residue of the last hit taken; -1: none yet
  int32_t lastDiagonal = 0;   // its diagonal: query residue - entry residue
  int32_t run = 0;            // score of the chain ending there
  int32_t best = 0;           // best chain score seen
  int32_t bestDiagonal = 0;   // the diagonal where it ended
};

void addHit(Chain& chain, int32_t position, int32_t diagonal, int32_t score, const PrefilterSettings& s) {
  if (chain.lastPosition < 0) {
    chain = {position, diagonal, score, score, diagonal};
    return;
  }
  const int32_t skipped = position - chain.lastPosition;
  const int32_t step = std::abs(diagonal - chain.lastDiagonal);
  if (skipped == 0) {
    // Another word at the same query residue: it starts a new chain only
    // when that beats the one in hand.
    if (score > chain.run) chain.run = score, chain.lastDiagonal = diagonal;
  } else if (step <= s.chainBand) {
    // Words on one diagonal overlap: only the residues not yet counted add.
    const int32_t gain = step == 0 && skipped < int32_t(kWordLength) ? score * skipped / int32_t(kWordLength) : score;
    const int32_t cost = s.skippedResidueCost * std::max(0, skipped - int32_t(kWordLength)) + s.diagonalStepCost * step;
    chain.run = std::max(chain.run - cost, 0) + gain;
    chain.lastPosition = position;
    chain.lastDiagonal = diagonal;
  } else {
    const int32_t decayed = chain.run - s.skippedResidueCost * skipped;
    if (score <= decayed) return;
    chain.run = score;
    chain.lastPosition = position;
    chain.lastDiagonal = diagonal;
  }
  if (chain.run > chain.best) {
    chain.best = chain.run;
    chain.bestDiagonal = chain.lastDiagonal;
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

float diagonalScore(const float* query, uint32_t queryLength, const float* entry, uint32_t entryLength,
                    int32_t diagonal) {
  // Residue pairs (j, j - diagonal), both at least 1, in blocks: the cell
  // values of a block first (no dependence between them), then the run.
  constexpr int32_t kBlock = 64;
  const int32_t first = std::max(1, diagonal + 1);
  const int32_t last = std::min(int32_t(queryLength), int32_t(entryLength) + diagonal);
  float run = 0.0f, best = 0.0f;
  float cell[kBlock];
  for (int32_t from = first; from < last; from += kBlock) {
    const int32_t count = std::min(kBlock, last - from);
    const float* b = query + 2 * from;
    const float* a = entry + 2 * (from - diagonal);
    for (int32_t c = 0; c < count; ++c) {
      const float* bj = b + 2 * c;
      const float* ai = a + 2 * c;
      const float d0 = 3.0f * std::fabs((ai[0] - ai[-2]) - (bj[0] - bj[-2])) +
                       (std::fabs(ai[0] - bj[0]) + std::fabs(ai[-2] - bj[-2]));
      const float d1 = 3.0f * std::fabs((ai[1] - ai[-1]) - (bj[1] - bj[-1])) +
                       (std::fabs(ai[1] - bj[1]) + std::fabs(ai[-1] - bj[-1]));
      cell[c] = 1.0f - 0.41f * (d0 + d1);
    }
    for (int32_t c = 0; c < count; ++c) {
      run = std::max(0.0f, run + cell[c]);
      best = std::max(best, run);
    }
  }
  return best;
}

std::vector<EntryScore> prefilterScores(const WordIndex& index, const EntryProfiles& profiles,
                                        const float* normalisedProfile, uint32_t length,
                                        const PrefilterSettings& settings, WorkerPool* pool) {
  std::vector<uint8_t> letters(length);
  profileLetters(normalisedProfile, length, letters.data());
  std::vector<QueryWord> words = similarWords(letters.data(), length, settings.similarWordScore);
  if (settings.commonWordWeight != 0.0) {
    // Corrected scores; words that fall short are dropped.
    const double total = double(index.header.postingCount);
    size_t kept = 0;
    for (const QueryWord& w : words) {
      const uint32_t *begin, *end;
      wordPostings(index, w.word, &begin, &end);
      if (begin == end) continue;
      double predicted = total;
      for (uint32_t k = 0; k < kWordLength; ++k) predicted *= index.letterShare[(w.word >> (4 * k)) & 15];
      const double excess = 2.0 * std::log2(double(end - begin) / std::max(predicted, 1e-9));
      const int32_t corrected = w.score - int32_t(std::lround(settings.commonWordWeight * excess));
      if (corrected >= settings.correctedWordScore) words[kept++] = {w.position, w.word, corrected};
    }
    words.resize(kept);
  }
  const uint32_t entries = static_cast<uint32_t>(index.lengths.size());
  const uint32_t threads = pool != nullptr ? pool->threads() : 1;
  const uint32_t parts = std::max(1u, std::min(entries / kEntriesPerPart, threads * kPartsPerThread));
  std::vector<std::vector<EntryScore>> found(parts);
  const auto scorePart = [&](uint32_t part) {
    const uint32_t from = static_cast<uint32_t>(uint64_t(entries) * part / parts);
    const uint32_t to = static_cast<uint32_t>(uint64_t(entries) * (part + 1) / parts);
    const uint32_t low = index.firstResidue[from], high = index.firstResidue[to];
    std::vector<Chain> chains(to - from);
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
        addHit(chains[t - from], int32_t(w.position), diagonal, w.score, settings);
      }
    }
    for (uint32_t t = from; t < to; ++t) {
      const Chain& chain = chains[t - from];
      if (chain.lastPosition < 0 || chain.best < settings.chainScore) continue;
      const uint32_t* record = profiles.records + 2 * size_t(t);
      float score = 0.0f;
      for (int32_t d = chain.bestDiagonal - settings.diagonalReach; d <= chain.bestDiagonal + settings.diagonalReach; ++d)
        score = std::max(score, diagonalScore(normalisedProfile, length, profiles.values + 2 * size_t(record[0]),
                                              record[1], d));
      if (score > 0.0f) found[part].push_back({t, score});
    }
  };
  if (pool != nullptr)
    pool->run(parts, scorePart);
  else
    for (uint32_t part = 0; part < parts; ++part) scorePart(part);
  std::vector<EntryScore> scores;
  for (const auto& part : found) scores.insert(scores.end(), part.begin(), part.end());
  return scores;
}
