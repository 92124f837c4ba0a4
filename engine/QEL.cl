// Search kernel "qel": the local alignment score of the query profile
// against every database sequence.
//
// Scoring of sequence k, bit for bit the host's one-row aligner
//   sw(2, target k, normalised query, 0, Lt, 0, Lq, nu, -gapMagnitude)
// with slice A = the target (outer loop over its residues) and slice B = the
// query (the working row runs along the query, so its length is bounded by
// QEL_MAX_QUERY_LENGTH whatever the database holds). The query is normalised
// as divideByAvg does: per column the mean of its values summed in order,
// each value divided by it, a zero-mean column left as it is.
// kernelParam 1 divides the score by sqrt((float)(Lq - 1) * (float)(Lt - 1)),
// giving 0 when a length is below 2; any other value keeps the raw score.
//
// Work split: the plan lists the database positions longest first; batch b
// is its positions LANES * b to LANES * b + LANES - 1, scored together in the
// lanes of float vectors (one lane per sequence, the query broadcast to all
// lanes), two target rows per sweep along the query. Each work-group (one
// work-item) takes batches from the plan's counter until none is left, so
// the groups share the work however the device starts them, longest batches
// first. The last group to finish sets the counters back to 0 for the next
// launch. Each group's working row and normalised query live in local
// memory.
#pragma OPENCL FP_CONTRACT OFF

#define QEL_MAX_QUERY_LENGTH 5000
#define LANES 8

typedef struct {
  uint start;   // first value record of the sequence
  uint length;  // residue count
} IndexRecord;

// x unless x < y: ties and not-a-number keep the first operand.
static float8 keepFirstMax(float8 x, float8 y) { return select(x, y, x < y); }

// One cell of the local method from its three neighbours and the position
// distance, in the host's order: left + gap, up + gap, (1 + diag) - nu * D,
// then max(max(max(match, up'), left'), 0).
static float8 localCell(float8 diag, float8 up, float8 left, float8 distance, float gap, float nu) {
  const float8 leftGap = left + gap;
  const float8 upGap = up + gap;
  const float8 match = (1.0f + diag) - nu * distance;
  return keepFirstMax(keepFirstMax(keepFirstMax(match, upGap), leftGap), (float8)(0.0f));
}

// Residue i of every lane's sequence (0 for lanes that have no residue i).
static void residueOfLanes(__global const float2* values, const uint* start, const uint* length, uint i,
                           float8* value0, float8* value1) {
  float v0[LANES], v1[LANES];
  for (uint l = 0; l < LANES; ++l) {
    const float2 v = i < length[l] ? values[start[l] + i] : (float2)(0.0f);
    v0[l] = v.x;
    v1[l] = v.y;
  }
  *value0 = vload8(0, v0);
  *value1 = vload8(0, v1);
}

// The position distance is, per dimension in order 0 then 1,
//   acc = acc + (3 |da - db| + (|a_i - b_j| + |a_{i-1} - b_{j-1}|)), acc = 0 first,
// with da = a_i - a_{i-1} and db = b_j - b_{j-1}. The first "0 + x" is left
// out: x is a sum of magnitudes (+0 or more, or not-a-number), for which
// 0 + x is x bit for bit.

// Scores up to LANES sequences (length 0 marks an empty lane) against the
// normalised query; returns each lane's best cell. Target rows go in pairs:
// the second row of a pair takes its cell above from the first in a register,
// and its |a_i - b_{j-1}| is the first row's |a_i - b_j| of the previous
// column, so the working row is read and written once per two rows.
static float8 scoreLanes(__global const float2* values, const uint* start, const uint* length, uint longest,
                         __local const float2* query, uint queryLength, float gap, float nu, __local float8* row) {
  for (uint j = 0; j < queryLength; ++j) row[j] = (float8)(0.0f);
  float8 best = (float8)(0.0f);
  const int8 laneLength = (int8)((int)length[0], (int)length[1], (int)length[2], (int)length[3], (int)length[4],
                                 (int)length[5], (int)length[6], (int)length[7]);
  float8 ap0, ap1;  // residue i - 1
  residueOfLanes(values, start, length, 0, &ap0, &ap1);
  uint i = 1;
  for (; i + 1 < longest; i += 2) {
    float8 ai0, ai1, ci0, ci1;  // residues i and i + 1
    residueOfLanes(values, start, length, i, &ai0, &ai1);
    residueOfLanes(values, start, length, i + 1, &ci0, &ci1);
    const float8 da0 = ai0 - ap0, da1 = ai1 - ap1;
    const float8 dc0 = ci0 - ai0, dc1 = ci1 - ai1;
    float8 diag = (float8)(0.0f), left = (float8)(0.0f), leftNext = (float8)(0.0f);
    float8 rowBest = (float8)(0.0f), rowBestNext = (float8)(0.0f);
    float bp0 = query[0].x, bp1 = query[0].y;
    float8 e0 = fabs(ai0 - bp0), e1 = fabs(ai1 - bp1);  // |a_i - b_{j-1}|
    for (uint j = 1; j < queryLength; ++j) {
      const float bj0 = query[j].x, bj1 = query[j].y;
      const float db0 = bj0 - bp0, db1 = bj1 - bp1;

      const float8 d10 = fabs(ai0 - bj0), d11 = fabs(ai1 - bj1);
      const float8 acc = 3.0f * fabs(da0 - db0) + (d10 + fabs(ap0 - bp0));
      const float8 distance = acc + (3.0f * fabs(da1 - db1) + (d11 + fabs(ap1 - bp1)));
      const float8 up = row[j];
      const float8 cell = localCell(diag, up, left, distance, gap, nu);
      rowBest = keepFirstMax(rowBest, cell);

      const float8 accNext = 3.0f * fabs(dc0 - db0) + (fabs(ci0 - bj0) + e0);
      const float8 distanceNext = accNext + (3.0f * fabs(dc1 - db1) + (fabs(ci1 - bj1) + e1));
      const float8 cellNext = localCell(left, cell, leftNext, distanceNext, gap, nu);
      rowBestNext = keepFirstMax(rowBestNext, cellNext);

      diag = up;
      left = cell;
      leftNext = cellNext;
      row[j] = cellNext;
      e0 = d10;
      e1 = d11;
      bp0 = bj0;
      bp1 = bj1;
    }
    // Rows past a lane's own length do not count for it.
    best = select(best, keepFirstMax(best, rowBest), (int8)(i) < laneLength);
    best = select(best, keepFirstMax(best, rowBestNext), (int8)(i + 1) < laneLength);
    ap0 = ci0;
    ap1 = ci1;
  }
  if (i < longest) {  // the last row when the count of rows is odd
    float8 ai0, ai1;
    residueOfLanes(values, start, length, i, &ai0, &ai1);
    const float8 da0 = ai0 - ap0, da1 = ai1 - ap1;
    float8 diag = (float8)(0.0f), left = (float8)(0.0f), rowBest = (float8)(0.0f);
    float bp0 = query[0].x, bp1 = query[0].y;
    for (uint j = 1; j < queryLength; ++j) {
      const float bj0 = query[j].x, bj1 = query[j].y;
      const float db0 = bj0 - bp0, db1 = bj1 - bp1;
      const float8 acc = 3.0f * fabs(da0 - db0) + (fabs(ai0 - bj0) + fabs(ap0 - bp0));
      const float8 distance = acc + (3.0f * fabs(da1 - db1) + (fabs(ai1 - bj1) + fabs(ap1 - bp1)));
      const float8 up = row[j];
      const float8 cell = localCell(diag, up, left, distance, gap, nu);
      rowBest = keepFirstMax(rowBest, cell);
      diag = up;
      row[j] = cell;
      left = cell;
      bp0 = bj0;
      bp1 = bj1;
    }
    best = select(best, keepFirstMax(best, rowBest), (int8)(i) < laneLength);
  }
  return best;
}

static float finalScore(float best, uint queryLength, uint targetLength, int kernelParam) {
  if (kernelParam != 1) return best;
  if (queryLength < 2 || targetLength < 2) return 0.0f;
  const float product = (float)(queryLength - 1) * (float)(targetLength - 1);
  return best / sqrt(product);
}

// Plan layout: [0] next batch, [1] groups done, then the positions.
#define PLAN_NEXT 0
#define PLAN_DONE 1
#define PLAN_ORDER 2

__kernel __attribute__((reqd_work_group_size(1, 1, 1))) void qel(
    __global const float2* values, __global const IndexRecord* indices, uint sequenceCount,
    __global const float2* query, uint queryLength, float gapMagnitude, float nu, __global float* results,
    int kernelParam, volatile __global uint* plan) {
  __local float2 normalised[QEL_MAX_QUERY_LENGTH];
  __local float8 row[QEL_MAX_QUERY_LENGTH];
  const uint batches = sequenceCount / LANES + (sequenceCount % LANES != 0 ? 1u : 0u);

  // The host never launches a longer query; this only keeps the row in bounds.
  const bool fits = queryLength <= QEL_MAX_QUERY_LENGTH;
  if (fits) {
    // The query normalised as divideByAvg does it.
    float sum0 = 0.0f, sum1 = 0.0f;
    for (uint j = 0; j < queryLength; ++j) sum0 = query[j].x + sum0;
    for (uint j = 0; j < queryLength; ++j) sum1 = query[j].y + sum1;
    const float mean0 = sum0 / (float)queryLength, mean1 = sum1 / (float)queryLength;
    for (uint j = 0; j < queryLength; ++j) {
      const float2 v = query[j];
      normalised[j] = (float2)(mean0 == 0.0f ? v.x : v.x / mean0, mean1 == 0.0f ? v.y : v.y / mean1);
    }
  }

  const float gap = -gapMagnitude;
  for (uint batch = atomic_inc(&plan[PLAN_NEXT]); batch < batches; batch = atomic_inc(&plan[PLAN_NEXT])) {
    const uint first = batch * LANES;
    const uint members = min((uint)LANES, sequenceCount - first);
    uint position[LANES], start[LANES], length[LANES];
    uint longest = 0;
    for (uint l = 0; l < LANES; ++l) {
      position[l] = l < members ? plan[PLAN_ORDER + first + l] : 0u;
      start[l] = l < members ? indices[position[l]].start : 0u;
      length[l] = l < members ? indices[position[l]].length : 0u;
      longest = max(longest, length[l]);
    }
    if (!fits) {
      for (uint l = 0; l < members; ++l) results[position[l]] = -INFINITY;
      continue;
    }
    float best[LANES];
    vstore8(scoreLanes(values, start, length, longest, normalised, queryLength, gap, nu, row), 0, best);
    for (uint l = 0; l < members; ++l)
      results[position[l]] = finalScore(best[l], queryLength, length[l], kernelParam);
  }
  // Every other group has stopped taking batches once it counts itself done.
  if (atomic_inc(&plan[PLAN_DONE]) == get_num_groups(0) - 1) {
    plan[PLAN_NEXT] = 0;
    plan[PLAN_DONE] = 0;
  }
}
