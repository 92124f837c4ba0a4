#include "prefilter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "profile_letters.h"

namespace {

// Entries per part of a query's work: small enough to share out evenly,
// large enough that a part's binary searches stay few.
constexpr uint32_t kPartsPerThread = 4;

// One entry's chain of hits so far.
struct Chain {
  int32_t lastPosition = -1;  // query residue of the last hit taken; -1: none yet
  int32_t lastDiagonal = 0;   // its diagonal: query residue - entry residue
  int32_t run = 0;            // score of the chain ending there
  int32_t best = 0;           // best chain score seen
};

void addHit(Chain& chain, int32_t position, int32_t diagonal, int32_t score, const PrefilterSettings& s) {
  if (chain.lastPosition < 0) {
    chain = {position, diagonal, score, std::max(chain.best, score)};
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
  chain.best = std::max(chain.best, chain.run);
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

std::vector<EntryScore> prefilterScores(const WordIndex& index, const float* normalisedProfile, uint32_t length,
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
  const uint32_t parts = std::max(1u, std::min(entries, threads * kPartsPerThread));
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
    for (uint32_t t = from; t < to; ++t)
      if (chains[t - from].best > 0) found[part].push_back({t, chains[t - from].best});
  };
  if (pool != nullptr)
    pool->run(parts, scorePart);
  else
    for (uint32_t part = 0; part < parts; ++part) scorePart(part);
  std::vector<EntryScore> scores;
  for (const auto& part : found) scores.insert(scores.end(), part.begin(), part.end());
  return scores;
}
