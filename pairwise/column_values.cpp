/*
 * Computes column values and strips in scalar code, and uses that code as the reference a set of
 * vector kernels must match bit for bit before it is chosen. localPenalties and globalMatches get
 * their set from columnKernels, which chooses once per process; a null choice sends them to the
 * plain functions. The choice tests a level with columnKernelsPassCheck, which builds two
 * profiles, lays b out in ProfilePlanes for single columns and in ReversedPlanes for strips, and
 * compares the results. A change to the scalar results has to be made in the kernels too, or the
 * check rejects them.
 */
#include "column_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>

#include "cell_choice.h"
#include "direction_matrix.h"
#include "scoring.h"

namespace {

// pairDistance over the planes, as it reads the residue-major profile.
float planeDistance(const ColumnJob& job, uint32_t j) {
  float acc = 0.0f;
  for (uint32_t k = 0; k < job.dim; ++k)
    acc = acc + pairDistanceTerm(job.a[job.dim * job.i + k], job.a[job.dim * (job.i - 1) + k], job.planes[k][j],
                                 job.planes[k][j - 1]);
  return acc;
}

// pairDistance of column i of a and row j of b in reversed planes.
float reversedDistance(const StripJob& job, uint32_t i, uint32_t j) {
  // Residue j sits at pivot - j, so its predecessor j - 1 is one place to the right, at pivot - j
  // + 1.
  float acc = 0.0f;
  for (uint32_t k = 0; k < job.dim; ++k)
    acc = acc + pairDistanceTerm(job.a[job.dim * i + k], job.a[job.dim * (i - 1) + k], job.reversed[k][job.pivot - j],
                                 job.reversed[k][job.pivot - j + 1]);
  return acc;
}

// Column by column, each reading the one before (left for the first).
template <bool Local>
void stripPlain(const StripJob& job, uint32_t lanes, float* bestScore, uint32_t* bestRow) {
  std::vector<float> before(job.left, job.left + job.rows), now(job.rows, 0.0f);
  for (uint32_t k = 0; k < lanes; ++k) {
    const uint32_t i = job.i0 + k;
    float up = 0.0f, best = 0.0f;
    uint32_t row = 0;
    // After the first swap this buffer holds an older column, so row 0 must be cleared again;
    // left[0] may be nonzero.
    now[0] = 0.0f;
    for (uint32_t j = 1; j < job.rows; ++j) {
      const float D = reversedDistance(job, i, j);
      _cell cell;
      if (Local) {
        // up is row j - 1 of this column, before[j - 1] the diagonal and before[j] the column to
        // the left. The local method adds job.gap to both gap moves; the global branch passes them
        // on unchanged.
        cell = chooseLocalCellSelect(up + job.gap, localDiagonal(before[j - 1], job.nu, D), before[j] + job.gap);
        // The move takes bits 0-1 and the positive flag bit 2: a diagonal move, 2, with a score
        // above 0 is stored as 6.
        job.codes[k][j] = static_cast<uint8_t>(cell.direction | (cell.score > 0.0f ? kPositiveBit : 0));
        // Strictly greater keeps the first row among equal scores, and starting from 0 leaves row
        // 0 when the column has no positive cell.
        if (cell.score > best) {
          best = cell.score;
          row = j;
        }
      } else {
        cell = chooseCellSelect(up, globalMatchPure(job.nu, D) + before[j - 1], before[j]);
        job.codes[k][j] = static_cast<uint8_t>(cell.direction);
      }
      now[j] = cell.score;
      up = cell.score;
    }
    if (Local) {
      bestScore[k] = best;
      bestRow[k] = row;
    }
    before.swap(now);
  }
  std::copy(before.begin(), before.end(), job.here);
}

// Compares bytes, so 0 and -0 differ and a NaN matches only the same NaN bits. Index 0 is skipped
// because the plain column code leaves it unset. rows must be at least 1, since rows - 1 would
// wrap.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b, uint32_t rows) {
  return std::memcmp(a.data() + 1, b.data() + 1, (rows - 1) * sizeof(float)) == 0;
}

// A profile of n residues: values like normalised profiles, a few far off
// (global match values of 0, and of subnormal and huge arguments).
std::vector<float> checkProfile(uint32_t n, uint32_t dim, float phase) {
  std::vector<float> values;
  values.reserve(static_cast<size_t>(n) * dim);
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t k = 0; k < dim; ++k) {
      const float wave = std::sin(0.9f * static_cast<float>(i) + 1.7f * static_cast<float>(k) + phase);
      // Residue 5 lies between 350 and 450 and residue 9 is 3e30 in each dimension, so a profile
      // of 5 rows has neither and one of 13 has both.
      values.push_back(i == 5 ? 400.0f + 50.0f * wave : i == 9 ? 3.0e30f : 1.0f + 0.45f * wave);
    }
  return values;
}

// The set's strips and the plain ones from column 1: same codes, last
// column and best cells.
bool stripsAgree(const ColumnKernelSet& set, SimdLevel level, uint32_t dim, const std::vector<float>& a,
                 const std::vector<float>& b, uint32_t rows, const ColumnCheckFault& fault) {
  const uint32_t lanes = set.lanes, columns = static_cast<uint32_t>(a.size() / dim);
  const ReversedPlanes reversed(dim, b.data(), rows);
  std::vector<float> left(rows);
  for (uint32_t j = 0; j < rows; ++j) left[j] = j == 0 ? 0.0f : 0.3f * static_cast<float>(j % 4);
  for (const uint32_t i0 : {1u}) {
    // A strip reads columns up to i0 + lanes - 1, which must exist in a: with 12 residues, 1 + 8 =
    // 9 still fits.
    if (i0 + lanes > columns) continue;
    for (int method = 0; method < 2; ++method) {
      std::vector<uint8_t> wantCodes(lanes * rows, 0), gotCodes(lanes * rows, 0);
      uint8_t* wantColumns[kMaxStripLanes];
      uint8_t* gotColumns[kMaxStripLanes];
      for (uint32_t k = 0; k < lanes; ++k) {
        wantColumns[k] = wantCodes.data() + k * rows;
        gotColumns[k] = gotCodes.data() + k * rows;
      }
      std::vector<float> wantHere(rows), gotHere(rows);
      // Zeroed to full width so that the memcmp over the whole arrays also works for lanes the set
      // lacks and for the global method, which reports no best cells.
      float wantBest[kMaxStripLanes] = {}, gotBest[kMaxStripLanes] = {};
      uint32_t wantRow[kMaxStripLanes] = {}, gotRow[kMaxStripLanes] = {};
      StripJob job{dim, a.data(), i0, reversed.planes.data(), reversed.pivot, rows,
                   method == 0 ? 0.67f : 0.24f, -0.53f, left.data(), wantHere.data(), wantColumns};
      if (method == 0) localStripPlain(job, lanes, wantBest, wantRow);
      else globalStripPlain(job, lanes);
      job.here = gotHere.data();
      job.codes = gotColumns;
      if (method == 0) set.localStrip(job, gotBest, gotRow);
      else set.globalStrip(job);
      if (fault) fault(level, gotHere.data(), rows);
      if (!sameBits(wantHere, gotHere, rows) || wantCodes != gotCodes ||
          std::memcmp(wantBest, gotBest, sizeof wantBest) != 0 || std::memcmp(wantRow, gotRow, sizeof wantRow) != 0)
        return false;
    }
  }
  return true;
}

}  // namespace

void localPenaltiesPlain(const ColumnJob& job, float* out) {
  for (uint32_t j = 1; j < job.rows; ++j) out[j] = job.nu * planeDistance(job, j);
}

void globalMatchesPlain(const ColumnJob& job, float* out) {
  for (uint32_t j = 1; j < job.rows; ++j) out[j] = globalMatchPure(job.nu, planeDistance(job, j));
}

ProfilePlanes::ProfilePlanes(uint32_t dim, const float* b, uint32_t rows) {
  // The kColumnPad zeros after each plane let a vector load near the last row run past it: 5 rows
  // give a stride of 21.
  const size_t stride = static_cast<size_t>(rows) + kColumnPad;
  values.assign(stride * dim, 0.0f);
  for (uint32_t k = 0; k < dim; ++k)
    for (uint32_t j = 0; j < rows; ++j) values[k * stride + j] = b[static_cast<size_t>(dim) * j + k];
  planes.reserve(dim);
  // These pointers refer into values, which must not be resized afterwards; a copied object would
  // still point at the original's buffer.
  for (uint32_t k = 0; k < dim; ++k) planes.push_back(values.data() + k * stride);
}

void localStripPlain(const StripJob& job, uint32_t lanes, float* bestScore, uint32_t* bestRow) {
  stripPlain<true>(job, lanes, bestScore, bestRow);
}

void globalStripPlain(const StripJob& job, uint32_t lanes) { stripPlain<false>(job, lanes, nullptr, nullptr); }

ReversedPlanes::ReversedPlanes(uint32_t dim, const float* b, uint32_t rows) : pivot(rows + kMaxStripLanes) {
  // With 5 rows pivot is 13 and the stride 22: residue 0 lands at 13, residue 4 at 9, and the
  // zeros around them cover reads from index 0 to 21.
  const size_t stride = static_cast<size_t>(pivot) + kMaxStripLanes + 1;
  values.assign(stride * dim, 0.0f);
  for (uint32_t k = 0; k < dim; ++k)
    for (uint32_t j = 0; j < rows; ++j) values[k * stride + pivot - j] = b[static_cast<size_t>(dim) * j + k];
  planes.reserve(dim);
  for (uint32_t k = 0; k < dim; ++k) planes.push_back(values.data() + k * stride);
}

const ColumnKernelSet* columnKernelsFor(SimdLevel level) {
  if (!cpuRuns(level)) return nullptr;
  switch (level) {
    case SimdLevel::Sse2: {
      static const ColumnKernelSet set = sse2ColumnKernels();
      return &set;
    }
    case SimdLevel::Avx2: {
      static const ColumnKernelSet set = avx2ColumnKernels();
      return &set;
    }
    case SimdLevel::Avx512:
      return columnKernelsFor(SimdLevel::Avx2);  // a column is too short for wider vectors
  }
  return nullptr;
}

bool columnKernelsPassCheck(const ColumnKernelSet& set, SimdLevel level, const ColumnCheckFault& fault) {
  // Lengths below, at and beyond one vector of every set.
  for (uint32_t dim = 1; dim <= 2; ++dim)
    for (const uint32_t rows : {2u, 5u, 13u}) {
      const std::vector<float> a = checkProfile(12, dim, 0.0f), b = checkProfile(rows, dim, 0.4f);
      const ProfilePlanes planes(dim, b.data(), rows);
      // The first column, and columns next to the far-off residues.
      for (const uint32_t i : {1u, 6u, 9u})
        for (int method = 0; method < 2; ++method) {
          const ColumnJob job{dim, a.data(), i, planes.planes.data(), rows, method == 0 ? 0.67f : 0.24f};
          std::vector<float> want(rows + kColumnPad), got(rows + kColumnPad);
          (method == 0 ? localPenaltiesPlain : globalMatchesPlain)(job, want.data());
          (method == 0 ? set.localPenalties : set.globalMatches)(job, got.data());
          if (fault) fault(level, got.data() + 1, rows - 1);
          if (!sameBits(want, got, rows)) return false;
        }
      if (rows > 2 && !stripsAgree(set, level, dim, a, b, rows, fault)) return false;
    }
  return true;
}

const ColumnKernelSet* pickColumnKernels(const SimdRequest& request, std::ostream& warnings,
                                         const ColumnCheckFault& fault) {
  SimdLevel picked;
  const bool vector = pickVerifiedLevel(
      "column kernels", request,
      [&](SimdLevel level) {
        const ColumnKernelSet* set = columnKernelsFor(level);
        return set != nullptr && columnKernelsPassCheck(*set, level, fault);
      },
      warnings, picked);
  return vector ? columnKernelsFor(picked) : nullptr;
}

const ColumnKernelSet* columnKernels() {
  // Static initialisation runs the choice and its warnings once; later calls return the same
  // pointer, even if the environment has changed.
  static const ColumnKernelSet* chosen = pickColumnKernels(simdRequestFromEnvironment(), std::cerr);
  return chosen;
}

void localPenalties(const ColumnJob& job, float* out) {
  const ColumnKernelSet* set = columnKernels();
  (set != nullptr ? set->localPenalties : localPenaltiesPlain)(job, out);
}

void globalMatches(const ColumnJob& job, float* out) {
  const ColumnKernelSet* set = columnKernels();
  (set != nullptr ? set->globalMatches : globalMatchesPlain)(job, out);
}
