#include "profile_start.h"

#include <emmintrin.h>

#include <cmath>

#include "aligners.h"
#include "divide_by_avg.h"
#include "profile.h"
#include "scoring.h"

std::vector<float> methodProfile(const ProfileMethod& method, const _point* points, uint32_t n) {
  std::vector<float> values(static_cast<size_t>(n) * method.dim);
  if (n == 0) return values;
  computeProfile(points, n, method.dim, method.widths, values.data());
  if (method.local) divideByAvg(method.dim, values.data(), 0, n);
  return values;
}

Alignment profileAlignmentReference(const ProfileMethod& method, const float* valuesA, uint32_t la,
                                    const float* valuesB, uint32_t lb) {
  _seq a, b;
  a.length = la;
  a.values = const_cast<float*>(valuesA);
  b.length = lb;
  b.values = const_cast<float*>(valuesB);
  AlignmentPath path;
  const bool ok = method.local
                      ? localPath(method.dim, a, b, localNu(method.dim), localGap(method.dim), &path)
                      : globalPath(method.dim, a, b, globalNu(method.dim), &path);
  if (!ok) return {};
  return alignmentOfPath(path);
}

namespace {

constexpr uint8_t kPositive = 4;

// The moves of cells 1 ... n-1 of a column, as chooseCell and
// chooseLocalCell pick them (same strict comparisons, same winners), from
// the upper candidate cur[j-1] (+ gap), diag[j] and left[j]; bit 4 marks a
// positive value. Four cells at a time; the arrays hold room for the last
// group.
void cellMoves(const float* cur, const float* diag, const float* left, uint32_t n, bool local, float gap,
               uint8_t* mv) {
  const __m128 add = _mm_set1_ps(local ? gap : 0.0f), zero = _mm_setzero_ps();
  const __m128i one = _mm_set1_epi32(1), two = _mm_set1_epi32(2), three = _mm_set1_epi32(3),
                positive = _mm_set1_epi32(kPositive);
  for (uint32_t j = 1; j < n; j += 4) {
    const __m128 u = local ? _mm_add_ps(_mm_loadu_ps(cur + j - 1), add) : _mm_loadu_ps(cur + j - 1);
    const __m128 g = _mm_loadu_ps(diag + j), l = _mm_loadu_ps(left + j);
    const __m128i ug = _mm_castps_si128(_mm_cmpgt_ps(u, g)), ul = _mm_castps_si128(_mm_cmpgt_ps(u, l)),
                  gl = _mm_castps_si128(_mm_cmpgt_ps(g, l));
    const __m128i upOrLeft = _mm_or_si128(_mm_and_si128(ul, one), _mm_andnot_si128(ul, three));
    const __m128i diagOrLeft = _mm_or_si128(_mm_and_si128(gl, two), _mm_andnot_si128(gl, three));
    __m128i d = _mm_or_si128(_mm_and_si128(ug, upOrLeft), _mm_andnot_si128(ug, diagOrLeft));
    if (local) {
      const __m128 below = _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(zero, u), _mm_cmpgt_ps(zero, g)), _mm_cmpgt_ps(zero, l));
      d = _mm_andnot_si128(_mm_castps_si128(below), d);
    }
    const __m128i pos = _mm_and_si128(_mm_castps_si128(_mm_cmpgt_ps(_mm_loadu_ps(cur + j), zero)), positive);
    d = _mm_or_si128(d, pos);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(d, d), _mm_setzero_si128());
    uint8_t packed[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(packed), bytes);
    for (uint32_t k = 0; k < 4 && j + k < n; ++k) mv[j + k] = packed[k];
  }
}

// pairDistance of residue i of a against residues 1 ... n-1 of b, as a loop
// over j with the width fixed, so that it runs several j at once (same
// operations, same order per element).
template <uint32_t kDim>
void distanceRow(const float* a, uint32_t i, const float* b, uint32_t n, float* out) {
  for (uint32_t j = 1; j < n; ++j) out[j] = pairDistance(kDim, a, i, b, j);
}

// globalMatchPure(nu, D[j]) for j = 1 ... n-1, two at a time.
void matchRow(float nu, const float* D, uint32_t n, float* out) {
  const __m128d scale = _mm_set1_pd(1512775.3951951857), offset = _mm_set1_pd(1072632447.0);
  const __m128d zero = _mm_setzero_pd();
  uint32_t j = 1;
  for (; j + 1 < n; j += 2) {
    const float y0 = -(nu * D[j]), y1 = -(nu * D[j + 1]);
    const __m128d y = _mm_set_pd(static_cast<double>(y1), static_cast<double>(y0));
    const __m128d t = _mm_add_pd(_mm_mul_pd(scale, y), offset);
    const __m128i hi = _mm_cvttpd_epi32(t);
    const __m128d v = _mm_castsi128_pd(_mm_unpacklo_epi32(_mm_setzero_si128(), hi));
    const __m128d kept = _mm_andnot_pd(_mm_cmplt_pd(t, zero), v);
    const __m128 f = _mm_cvtpd_ps(kept);
    out[j] = _mm_cvtss_f32(f);
    out[j + 1] = _mm_cvtss_f32(_mm_shuffle_ps(f, f, 1));
  }
  for (; j < n; ++j) out[j] = globalMatchPure(nu, D[j]);
}

}  // namespace

Alignment profileAlignment(const ProfileMethod& method, const float* va, uint32_t la, const float* vb,
                           uint32_t lb) {
  Alignment out;
  if (la == 0 || lb == 0) return out;
  const uint32_t dim = method.dim;
  const bool local = method.local;
  const float nu = local ? localNu(dim) : globalNu(dim);
  const float gap = localGap(dim);
  // Column i of the aligners' matrix is residue i of a; cells of column i
  // are stored together, row j at moves[i * lb + j].
  std::vector<uint8_t> moves(static_cast<size_t>(la) * lb, 0);
  std::vector<float> prev(lb, 0.0f), cur(lb, 0.0f);
  float best = 0.0f;
  uint32_t startI = 0, startJ = 0;
  std::vector<float> dist(lb, 0.0f), term(lb, 0.0f), diag(lb + 4, 0.0f), left(lb + 4, 0.0f), other(lb, 0.0f);
  cur.resize(lb + 4, 0.0f);
  prev.resize(lb + 4, 0.0f);
  for (uint32_t i = 1; i < la; ++i) {
    if (dim == 1)
      distanceRow<1>(va, i, vb, lb, dist.data());
    else
      distanceRow<2>(va, i, vb, lb, dist.data());
    if (local)
      for (uint32_t j = 1; j < lb; ++j) term[j] = nu * dist[j];
    else
      matchRow(nu, dist.data(), lb, term.data());
    // A cell's value is the largest of its candidates (floored at 0 for the
    // local method), so the values form a running maximum down the column;
    // the moves then follow from the values, four cells at a time.
    for (uint32_t j = 1; j < lb; ++j) {
      const float G = local ? (1.0f + prev[j - 1]) - term[j] : term[j] + prev[j - 1];
      const float L = local ? prev[j] + gap : prev[j];
      diag[j] = G;
      left[j] = L;
      other[j] = G > L ? G : L;
    }
    cur[0] = 0.0f;
    if (local) {
      for (uint32_t j = 1; j < lb; ++j) {
        const float U = cur[j - 1] + gap;
        const float v = U > other[j] ? U : other[j];
        cur[j] = v < 0.0f ? 0.0f : v;
      }
    } else {
      for (uint32_t j = 1; j < lb; ++j) {
        const float U = cur[j - 1];
        cur[j] = U > other[j] ? U : other[j];
      }
    }
    uint8_t* mv = moves.data() + static_cast<size_t>(i) * lb;
    cellMoves(cur.data(), diag.data(), left.data(), lb, local, gap, mv);
    if (local)
      for (uint32_t j = 1; j < lb; ++j)
        if (cur[j] > best) {
          best = cur[j];
          startI = i;
          startJ = j;
        }
    prev.swap(cur);
  }

  uint32_t i, j;
  if (local) {
    if (!(best > 0.0f)) return out;
    i = startI;
    j = startJ;
  } else {
    i = la - 1;
    j = lb - 1;
  }
  for (;;) {
    if (i == 0 || j == 0) break;
    const uint8_t m = moves[static_cast<size_t>(i) * lb + j];
    if (local && !(m & kPositive)) break;
    const uint8_t dir = m & 3;
    if (dir == 2) {
      out.push_back({i, j});
      --i;
      --j;
    } else if (dir == 1) {
      --j;
    } else if (dir == 3) {
      --i;
    } else {
      break;
    }
  }
  out.push_back({i, j});
  for (size_t l = 0, r = out.size(); l + 1 < r; ++l, --r) std::swap(out[l], out[r - 1]);
  return out;
}
