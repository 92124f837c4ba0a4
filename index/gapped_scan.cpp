/*
 * Scores a query against a database by gapped local alignment in integers, with the database
 * residues packed as one-byte codes. codeDatabase sorts the entries by length and interleaves them
 * into groups of kScanLanes; codeQuery turns the query into lookup tables per column, once as
 * signed values and once as 8-bit costs. gappedScores takes both, runs the kernels picked by
 * chosenScanKernels over the groups and puts each lane's best back at its entry's index.
 * scanGroupPlain sets the expected numbers: gappedScores uses a vector kernel only after
 * vectorMatchesPlain has compared it with that code on generated data.
 */
#include "gapped_scan.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <numeric>
#include <random>

#include "gapped_scan_kernels.h"
#include "profile_letters.h"
#include "residue_codes.h"
#include "simd_choice.h"

namespace {

// Clamping makes the plain code stop at the same limits as the saturating vector adds: 32760 + 20
// gives 32767, not a wrapped negative.
int16_t saturate(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

// Runs body over [0, count) in about parts pieces of equal weight.
void shareOut(uint32_t count, const std::function<uint64_t(uint32_t)>& weight, WorkerPool* pool,
              const std::function<void(uint32_t, uint32_t)>& body) {
  if (count == 0) return;
  const uint32_t parts = pool != nullptr ? std::min(count, pool->threads() * 16) : 1;
  if (parts == 1) return body(0, count);
  std::vector<uint64_t> cumulative(count + 1, 0);
  // The extra 1 makes the sums rise strictly, so items of weight 0 still take a share. Weights 1
  // and 100 give 0, 2, 103; with two parts the second bound looks for 51 and lands on index 2, so
  // the first piece takes both items.
  for (uint32_t k = 0; k < count; ++k) cumulative[k + 1] = cumulative[k] + weight(k) + 1;
  std::vector<uint32_t> from(parts + 1, count);
  for (uint32_t p = 0; p < parts; ++p)
    from[p] = uint32_t(std::lower_bound(cumulative.begin(), cumulative.end(), cumulative[count] * p / parts) -
                       cumulative.begin());
  pool->run(parts, [&](uint32_t p) {
    // In that example the second piece is empty; body is not called for such a piece.
    if (from[p] < from[p + 1]) body(from[p], from[p + 1]);
  });
}

}  // namespace

CodedDatabase codeDatabase(const EntryProfiles& profiles, uint32_t count, WorkerPool* pool) {
  CodedDatabase db;
  db.entryCount = count;
  db.codesId = codeTablesId();
  std::vector<uint32_t> byLength(count);
  std::iota(byLength.begin(), byLength.end(), 0u);
  const auto length = [&](uint32_t t) { return profiles.records[2 * size_t(t) + 1]; };
  // Longest first puts a group's longest entry in lane 0, the one lane groupRows reads. The stable
  // sort keeps entries of equal length in entry order.
  std::stable_sort(byLength.begin(), byLength.end(), [&](uint32_t a, uint32_t b) { return length(a) > length(b); });
  const uint32_t groups = (count + kScanLanes - 1) / kScanLanes;
  // Lanes without an entry keep the marker count: 70 entries make 3 groups of 32 lanes, and the
  // last 26 lanes stay marked.
  db.order.assign(size_t(groups) * kScanLanes, count);
  db.laneRows.assign(size_t(groups) * kScanLanes, 0);
  std::copy(byLength.begin(), byLength.end(), db.order.begin());
  db.groupStart.assign(size_t(groups) + 1, 0);
  for (uint32_t g = 0; g < groups; ++g) {
    for (uint32_t l = 0; l < kScanLanes; ++l) {
      const uint32_t t = db.order[size_t(g) * kScanLanes + l];
      // The test for 2 also keeps a length of 0 from wrapping round in the unsigned length - 1.
      if (t < count && length(t) >= 2) db.laneRows[size_t(g) * kScanLanes + l] = length(t) - 1;
    }
    db.groupStart[g + 1] = db.groupStart[g] + uint64_t(db.groupRows(g)) * kScanLanes;
  }
  // A lane shorter than its group keeps code 0 in its remaining rows. The vector kernels compute
  // those rows too, and laneRows tells them which to ignore.
  db.codes.assign(db.groupStart[groups], 0);
  shareOut(groups, [&](uint32_t g) { return db.groupRows(g); }, pool, [&](uint32_t from, uint32_t to) {
    for (uint32_t g = from; g < to; ++g)
      for (uint32_t l = 0; l < kScanLanes; ++l) {
        const uint32_t rows = db.laneRows[size_t(g) * kScanLanes + l];
        if (rows == 0) continue;
        const uint32_t t = db.order[size_t(g) * kScanLanes + l];
        const float* values = profiles.values + 2 * size_t(profiles.records[2 * size_t(t)]);
        // A lane's codes lie kScanLanes bytes apart, so one row of the group is one contiguous
        // load. Groups own separate byte ranges, so the pieces can be filled in parallel without
        // locks.
        uint8_t* out = db.codes.data() + db.groupStart[g] + l;
        for (uint32_t r = 0; r < rows; ++r) out[size_t(r) * kScanLanes] = residueCode(values, r + 1);
      }
  });
  return db;
}

CodedQuery codeQuery(const float* normalisedProfile, uint32_t length) {
  CodedQuery q;
  q.columns = length >= 2 ? length - 1 : 0;
  q.table.resize(size_t(q.columns) * 2 * kCodesPerWidth);
  q.narrow.resize(q.table.size());
  for (uint32_t j = 1; j < length; ++j) {
    float features[kLetterFeatures];
    residueFeatures(normalisedProfile, j, features);
    int16_t* row = &q.table[size_t(j - 1) * 2 * kCodesPerWidth];
    for (uint32_t w = 0; w < 2; ++w)
      for (uint32_t c = 0; c < kCodesPerWidth; ++c) {
        float distance = 0.0f;
        for (uint32_t f = 0; f < kCodeFeatures; ++f)
          distance += std::fabs(features[w * kCodeFeatures + f] - kCodeCentres[w][c][f]);
        // A match is worth 1 - 0.41 x (both distances), so the 1 goes into the first width alone.
        // With distances of 0.5 and 0.5 the values are 6.36 and -1.64, stored as 6 and -2.
        float value = float(kScanScale) * ((w == 0 ? 1.0f : 0.0f) - 0.41f * distance);
        // Far or not-a-number distances: as low as the sum of two may go.
        if (!(value > -16000.0f)) value = -16000.0f;
        row[w * kCodesPerWidth + c] = static_cast<int16_t>(std::lrint(std::min(value, 16000.0f)));
      }
  }
  for (size_t k = 0; k < q.table.size(); ++k) {
    // Blocks of kCodesPerWidth alternate between the widths, and even blocks are the first. Values
    // 6 and -2 become costs 2 and 2, and a match then adds 8 - 4 = 4, the same as 6 - 2.
    const int32_t offset = (k / kCodesPerWidth) % 2 == 0 ? kScanScale : 0;
    q.narrow[k] = static_cast<uint8_t>(std::clamp<int32_t>(offset - q.table[k], 0, 255));
  }
  return q;
}

void scanGroupPlain(const CodedQuery& query, const uint8_t* codes, uint32_t rows, const uint32_t* laneRows,
                    int16_t* best) {
  // One row of cells is enough: before column j is written, row[j] still holds the cell of the
  // previous row.
  std::vector<int16_t> row(query.columns);
  for (uint32_t l = 0; l < kScanLanes; ++l) {
    std::fill(row.begin(), row.end(), int16_t(0));
    int16_t laneBest = 0;
    for (uint32_t r = 0; r < rows && r < laneRows[l]; ++r) {
      const uint8_t code = codes[size_t(r) * kScanLanes + l];
      const uint32_t c0 = code & 15u, c1 = kCodesPerWidth + (code >> 4);
      int16_t diag = 0, left = 0;
      for (uint32_t j = 0; j < query.columns; ++j) {
        const int16_t* t = &query.table[size_t(j) * 2 * kCodesPerWidth];
        // The two table values are summed and saturated before diag is added, in the same order as
        // the AVX-512 kernel; near the 16-bit limits another order could give another number.
        const int16_t match = saturate(int32_t(diag) + saturate(int32_t(t[c0]) + t[c1]));
        const int16_t up = row[j];
        const int16_t cell = std::max<int16_t>(std::max(match, saturate(int32_t(up) - kScanGap)),
                                               std::max(saturate(int32_t(left) - kScanGap), int16_t(0)));
        laneBest = std::max(laneBest, cell);
        // The old cell above this column is the diagonal neighbour of the next one, so it is saved
        // before row[j] is lost to later columns.
        diag = up;
        row[j] = cell;
        left = cell;
      }
    }
    best[l] = laneBest;
  }
}

bool scanGroupVector(const CodedQuery& query, const uint8_t* codes, uint32_t rows, const uint32_t* laneRows,
                     int16_t* best) {
  // The kernel's instructions would fault on a CPU without them, hence the test at run time. On
  // false, best is left unwritten.
  if (!__builtin_cpu_supports("avx512bw")) return false;
  scanGroupAvx512(query, codes, rows, laneRows, best);
  return true;
}

bool scanGroupPairNarrow(const CodedQuery& query, const ScanGroup& first, const ScanGroup& second, uint8_t* best) {
  if (!__builtin_cpu_supports("avx512bw")) return false;
  scanGroupPairNarrowAvx512(query, first, second, best);
  return true;
}

bool scanGroupNarrow(const CodedQuery& query, const ScanGroup& group, uint8_t* best) {
  if (!__builtin_cpu_supports("avx2")) return false;
  scanGroupNarrowAvx2(query, group, best);
  return true;
}

namespace {

// Codes and queries that reach every path of the kernels of level: all
// codes, long and short lanes, empty lanes, scores past the 8-bit bound
// and (16 bits) saturated ones.
bool vectorMatchesPlain(ScanKernels level) {
  // The fixed seed gives the same check data in every process.
  std::mt19937 random(29);
  std::uniform_real_distribution<float> value(0.2f, 2.2f);
  for (const uint32_t length : {2u, 3u, 40u, 97u, 1200u}) {
    std::vector<float> profile(2 * size_t(length));
    for (float& v : profile) v = value(random);
    CodedQuery query = codeQuery(profile.data(), length);
    const uint32_t rows = length == 1200 ? 1200 : 70;
    std::vector<uint8_t> codes(size_t(rows) * kScanLanes);
    for (uint8_t& c : codes) c = static_cast<uint8_t>(random());
    // Lane 0 holds the query's own codes: it scores high.
    for (uint32_t r = 0; r + 1 < length && r < rows; ++r)
      codes[size_t(r) * kScanLanes] = residueCode(profile.data(), r + 1);
    std::vector<uint32_t> laneRows(kScanLanes);
    // With 70 rows, lanes 1 and 2 get 63 and 56 rows, and lane 3 gets none.
    for (uint32_t l = 0; l < kScanLanes; ++l) laneRows[l] = l == 3 ? 0 : rows - (l * 7) % rows;
    laneRows[0] = rows;
    if (length == 1200) {
      // Values beyond codeQuery's, for the 16-bit kernel only.
      if (level != ScanKernels::Avx512) continue;
      // Each match now adds at least 4000, so nine in a row pass 32767 and force saturation. Only
      // table is changed, not narrow, which is why the 8-bit comparison is skipped for this
      // length.
      for (int16_t& t : query.table) t = std::max<int16_t>(t, 2000);
    }
    int16_t plain[kScanLanes];
    scanGroupPlain(query, codes.data(), rows, laneRows.data(), plain);
    const ScanGroup group{codes.data(), rows, laneRows.data()};
    uint8_t narrow[2 * kScanLanes];
    if (level == ScanKernels::Avx512) {
      int16_t wide[kScanLanes];
      if (!scanGroupVector(query, codes.data(), rows, laneRows.data(), wide)) return false;
      if (!std::equal(plain, plain + kScanLanes, wide)) return false;
      if (length == 1200) continue;
      // The same group goes in on both sides, so each half must reproduce the plain scores.
      if (!scanGroupPairNarrow(query, group, group, narrow)) return false;
    } else {
      if (!scanGroupNarrow(query, group, narrow)) return false;
      std::copy(narrow, narrow + kScanLanes, narrow + kScanLanes);
    }
    // Below kNarrowTrusted the 8-bit best must be exact; from there on it need only be at or above
    // the bound too, since that is what triggers the 16-bit scan.
    for (uint32_t l = 0; l < 2 * kScanLanes; ++l)
      if (plain[l % kScanLanes] < kNarrowTrusted ? narrow[l] != plain[l % kScanLanes] : narrow[l] < kNarrowTrusted)
        return false;
  }
  return true;
}

}  // namespace

ScanKernels chosenScanKernels() {
  // The static local is initialised once, even when several threads arrive together, so the
  // self-check is not repeated.
  static const ScanKernels chosen = [] {
    const SimdRequest request = simdRequestFromEnvironment();
    if (request.plain) return ScanKernels::Plain;
    if (request.widest == SimdLevel::Avx512 && __builtin_cpu_supports("avx512bw")) {
      if (vectorMatchesPlain(ScanKernels::Avx512)) return ScanKernels::Avx512;
      std::cerr << "qel: the avx512 gapped prefilter kernels disagree with the plain code on their self-check; "
                   "trying a narrower set\n";
    }
    // Reached as well when the AVX-512 check failed, so that CPU can still use AVX2.
    if (request.widest != SimdLevel::Sse2 && __builtin_cpu_supports("avx2")) {
      if (vectorMatchesPlain(ScanKernels::Avx2)) return ScanKernels::Avx2;
      std::cerr << "qel: the avx2 gapped prefilter kernel disagrees with the plain code on its self-check; "
                   "using the plain code\n";
    }
    return ScanKernels::Plain;
  }();
  return chosen;
}

std::vector<int16_t> gappedScores(const CodedDatabase& database, const CodedQuery& query, WorkerPool* pool) {
  std::vector<int16_t> scores(database.entryCount, 0);
  const ScanKernels kernels = chosenScanKernels();
  const uint32_t groups = database.groups();
  const auto groupOf = [&](uint32_t g) {
    return ScanGroup{database.codes.data() + database.groupStart[g], database.groupRows(g),
                     &database.laneRows[size_t(g) * kScanLanes]};
  };
  // A group's 8-bit bests: trusted, or the group scanned again in 16 bits.
  const auto place = [&](uint32_t g, const uint8_t* narrow) {
    int16_t best[kScanLanes];
    const ScanGroup group = groupOf(g);
    // One lane at the bound sends the whole group to 16 bits. Only the AVX-512 choice has a 16-bit
    // vector kernel; the others fall to the plain code.
    if (narrow == nullptr || *std::max_element(narrow, narrow + kScanLanes) >= kNarrowTrusted) {
      if (kernels != ScanKernels::Avx512 || !scanGroupVector(query, group.codes, group.rows, group.laneRows, best))
        scanGroupPlain(query, group.codes, group.rows, group.laneRows, best);
    } else {
      std::copy(narrow, narrow + kScanLanes, best);
    }
    for (uint32_t l = 0; l < kScanLanes; ++l) {
      const uint32_t t = database.order[size_t(g) * kScanLanes + l];
      // Skips the marker of empty lanes. Each entry sits in one lane, so concurrent pieces write
      // different scores.
      if (t < database.entryCount) scores[t] = best[l];
    }
  };
  if (kernels != ScanKernels::Avx512) {
    shareOut(groups, [&](uint32_t g) { return database.groupRows(g); }, pool, [&](uint32_t from, uint32_t to) {
      uint8_t narrow[kScanLanes];
      // A null narrow makes place scan the group with the plain code directly.
      for (uint32_t g = from; g < to; ++g)
        place(g, kernels == ScanKernels::Avx2 && scanGroupNarrow(query, groupOf(g), narrow) ? narrow : nullptr);
    });
    return scores;
  }
  // The pair kernel reads second.laneRows even for an absent group, so it needs real zeros there,
  // while its codes may be null.
  const std::vector<uint32_t> none(kScanLanes, 0);
  // Five groups make three pairs, the last with an empty second half.
  const uint32_t pairs = (groups + 1) / 2;
  // The first group alone gives the weight, as its rows set the length of the sweep; the sort
  // ensures the second has no more.
  shareOut(pairs, [&](uint32_t p) { return database.groupRows(2 * p); }, pool, [&](uint32_t from, uint32_t to) {
    uint8_t narrow[2 * kScanLanes];
    for (uint32_t p = from; p < to; ++p) {
      const uint32_t g = 2 * p;
      const ScanGroup second = g + 1 < groups ? groupOf(g + 1) : ScanGroup{nullptr, 0, none.data()};
      scanGroupPairNarrow(query, groupOf(g), second, narrow);
      place(g, narrow);
      if (g + 1 < groups) place(g + 1, narrow + kScanLanes);
    }
  });
  return scores;
}
