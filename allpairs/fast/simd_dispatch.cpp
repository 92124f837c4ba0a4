/*
 * Builds one kernel table per instruction set and decides which of them the program scores with.
 * The plain table wraps the one-row aligners and is the fallback when no vector level is picked. A
 * vector table has to reproduce nw and sw bit for bit on a small synthetic database before it is
 * accepted. The tables are function statics, built on first request, so the references and
 * pointers handed out here stay valid until the program ends.
 */
#include "simd_dispatch.h"

#include <cmath>
#include <cstring>
#include <iostream>
#include <vector>

#include "fast_exp.h"
#include "pair_scores.h"
#include "score_only.h"
#include "scoring.h"

namespace {

template <unsigned Dim>
void plainGlobal(const LaneJob& job, float* out) {
  const int32_t lb = static_cast<int32_t>(job.lengthB);
  // The job's pointers already point at the slices, so both offsets are 0. The normalised return
  // value is dropped, and the raw cell is taken from the row that nwRow leaves behind.
  nwRow(Dim, job.a[0], job.b, 0, job.lengthA[0], 0, lb, job.nu, job.row);
  out[0] = job.row[job.lengthB - 1];  // the last cell, before normalising
}

template <unsigned Dim>
void plainLocal(const LaneJob& job, float* out) {
  const int32_t lb = static_cast<int32_t>(job.lengthB);
  out[0] = swRow(Dim, job.a[0], job.b, 0, job.lengthA[0], 0, lb, job.nu, job.gap, job.row);
}

// Serves as both the narrow and the exact exp of the plain table, so the two slots give identical
// bits there.
void plainFastExp(const float* y, float* out, uint32_t n) {
  for (uint32_t k = 0; k < n; ++k) out[k] = static_cast<float>(fastExpPure(static_cast<double>(y[k])));
}

// Profiles of the check: lengths around the lane counts, values like
// normalised profiles, one entry far from the rest (weights of 0 in nw).
struct CheckDb {
  uint32_t dim;
  std::vector<float> values;
  std::vector<uint32_t> lengths, offsets;
};

CheckDb checkDb(uint32_t dim) {
  CheckDb db;
  db.dim = dim;
  const uint32_t lengths[] = {2, 3, 5, 9, 17, 4, 7, 12, 6, 11};
  uint32_t e = 0;
  for (uint32_t length : lengths) {
    // Taken before the entry's values are appended, so it is the entry's start counted in floats:
    // for dim 2 the offsets begin 0, 4, 10, 20.
    db.offsets.push_back(static_cast<uint32_t>(db.values.size()));
    db.lengths.push_back(length);
    for (uint32_t i = 0; i < length; ++i)
      for (uint32_t k = 0; k < dim; ++k) {
        // The sine keeps ordinary values between 0.55 and 1.45, while those of entry 5 lie between
        // 350 and 450.
        const float wave = std::sin(0.9f * static_cast<float>(i) + 1.7f * static_cast<float>(e + k));
        db.values.push_back(e == 5 ? 400.0f + 50.0f * wave : 1.0f + 0.45f * wave);
      }
    ++e;
  }
  return db;
}

}  // namespace

const KernelSet* kernelsFor(SimdLevel level) {
  // Tested first, so a table is built only for a level this CPU runs.
  if (!cpuRuns(level)) return nullptr;
  switch (level) {
    case SimdLevel::Sse2: {
      static const KernelSet set = sse2Kernels();
      return &set;
    }
    case SimdLevel::Avx2: {
      static const KernelSet set = avx2Kernels();
      return &set;
    }
    case SimdLevel::Avx512: {
      static const KernelSet set = avx512Kernels();
      return &set;
    }
  }
  return nullptr;
}

const KernelSet& plainKernels() {
  static const KernelSet set = [] {
    KernelSet s;
    s.name = "plain";
    s.lanes = 1;
    s.global[0] = &plainGlobal<1>;
    s.global[1] = &plainGlobal<2>;
    s.local[0] = &plainLocal<1>;
    s.local[1] = &plainLocal<2>;
    s.fastExpNarrow = &plainFastExp;
    s.fastExpExact = &plainFastExp;
    return s;
  }();
  return set;
}

bool kernelsPassCheck(const KernelSet& set, SimdLevel level, const KernelCheckFault& fault) {
  for (uint32_t dim = 1; dim <= 2; ++dim) {
    const CheckDb db = checkDb(dim);
    const uint32_t count = static_cast<uint32_t>(db.lengths.size());
    const ProfileSet view{dim, db.values.data(), db.lengths.data(), db.offsets.data(), count};
    std::vector<uint32_t> partners(count);
    for (uint32_t e = 0; e < count; ++e) partners[e] = e;
    LaneScratch scratch;
    std::vector<float> want(count), got(count);
    for (PairMethod method : {PairMethod::Global, PairMethod::Local}) {
      const bool local = method == PairMethod::Local;
      // Entry 3 is an ordinary slice B of 9 residues, entry 5 the distant one with 4. Each is
      // scored against all ten entries, itself included.
      for (uint32_t b : {3u, 5u}) {
        for (uint32_t t = 0; t < count; ++t) {
          const int32_t lb = static_cast<int32_t>(db.lengths[b]);
          want[t] = local ? sw(dim, db.values.data(), db.values.data(), db.offsets[t], db.lengths[t], db.offsets[b],
                               lb, localNu(dim), localGap(dim))
                          : nw(dim, db.values.data(), db.values.data(), db.offsets[t], db.lengths[t], db.offsets[b],
                               lb, globalNu(dim));
        }
        scoreAgainst(set, view, method, b, partners.data(), count, got.data(), scratch);
        if (fault) fault(level, got.data(), got.size());
        // Compares bits rather than values: 0.0 against -0.0 fails, and equal NaN patterns pass.
        if (std::memcmp(want.data(), got.data(), count * sizeof(float)) != 0) return false;
      }
    }
  }
  return true;
}

const KernelSet& pickKernels(const SimdRequest& request, std::ostream& warnings, const KernelCheckFault& fault) {
  SimdLevel picked;
  // The check dereferences kernelsFor(level), so it must be called only with levels this CPU runs.
  // picked is read only when the result is true.
  const bool vector = pickVerifiedLevel(
      "all-pairs lane kernels", request,
      [&](SimdLevel level) { return kernelsPassCheck(*kernelsFor(level), level, fault); }, warnings, picked);
  return vector ? *kernelsFor(picked) : plainKernels();
}

const KernelSet& bestKernels() {
  // A static initialiser runs once even when several threads arrive together; the others wait for
  // the choice.
  static const KernelSet& chosen = pickKernels(simdRequestFromEnvironment(), std::cerr);
  return chosen;
}
