// Superposition of two C-alpha traces in the page: the least-squares
// rotation of paired points (Horn's quaternion method), and a gapless
// pairing chosen by a TM-score-like sum, for a hit the server sent no
// alignment of.
"use strict";

const Superpose = (() => {
  // Eigenvector of the largest eigenvalue of a symmetric 4x4 matrix (Jacobi).
  function largestEigenvector(m) {
    const a = m.map((row) => row.slice());
    const v = [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]];
    for (let sweep = 0; sweep < 50; sweep++) {
      let off = 0;
      for (let p = 0; p < 4; p++) for (let q = p + 1; q < 4; q++) off += a[p][q] * a[p][q];
      if (off < 1e-18) break;
      for (let p = 0; p < 4; p++) {
        for (let q = p + 1; q < 4; q++) {
          if (Math.abs(a[p][q]) < 1e-30) continue;
          const theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
          const t = Math.sign(theta || 1) / (Math.abs(theta) + Math.sqrt(theta * theta + 1));
          const c = 1 / Math.sqrt(t * t + 1), s = t * c;
          for (let k = 0; k < 4; k++) {
            const akp = a[k][p], akq = a[k][q];
            a[k][p] = c * akp - s * akq;
            a[k][q] = s * akp + c * akq;
          }
          for (let k = 0; k < 4; k++) {
            const apk = a[p][k], aqk = a[q][k];
            a[p][k] = c * apk - s * aqk;
            a[q][k] = s * apk + c * aqk;
          }
          for (let k = 0; k < 4; k++) {
            const vkp = v[k][p], vkq = v[k][q];
            v[k][p] = c * vkp - s * vkq;
            v[k][q] = s * vkp + c * vkq;
          }
        }
      }
    }
    let best = 0;
    for (let i = 1; i < 4; i++) if (a[i][i] > a[best][best]) best = i;
    return [v[0][best], v[1][best], v[2][best], v[3][best]];
  }

  function centroid(points) {
    const c = [0, 0, 0];
    for (const p of points) { c[0] += p[0]; c[1] += p[1]; c[2] += p[2]; }
    return c.map((x) => x / points.length);
  }

  // Rotation R and translation t with R a + t closest to b over the pairs.
  function fit(a, b) {
    const ca = centroid(a), cb = centroid(b);
    const s = [[0, 0, 0], [0, 0, 0], [0, 0, 0]];
    for (let k = 0; k < a.length; k++) {
      for (let i = 0; i < 3; i++) for (let j = 0; j < 3; j++) s[i][j] += (a[k][i] - ca[i]) * (b[k][j] - cb[j]);
    }
    const [[xx, xy, xz], [yx, yy, yz], [zx, zy, zz]] = s;
    const n = [
      [xx + yy + zz, yz - zy, zx - xz, xy - yx],
      [yz - zy, xx - yy - zz, xy + yx, zx + xz],
      [zx - xz, xy + yx, -xx + yy - zz, yz + zy],
      [xy - yx, zx + xz, yz + zy, -xx - yy + zz],
    ];
    const [q0, q1, q2, q3] = largestEigenvector(n);
    const r = [
      [q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3, 2 * (q1 * q2 - q0 * q3), 2 * (q1 * q3 + q0 * q2)],
      [2 * (q1 * q2 + q0 * q3), q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3, 2 * (q2 * q3 - q0 * q1)],
      [2 * (q1 * q3 - q0 * q2), 2 * (q2 * q3 + q0 * q1), q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3],
    ];
    const t = [0, 1, 2].map((i) => cb[i] - (r[i][0] * ca[0] + r[i][1] * ca[1] + r[i][2] * ca[2]));
    return { r, t };
  }

  function apply(m, p) {
    return [0, 1, 2].map((i) => m.r[i][0] * p[0] + m.r[i][1] * p[1] + m.r[i][2] * p[2] + m.t[i]);
  }

  function distance(p, q) {
    return Math.hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
  }

  // Pairs (i, j) of query residue i and hit residue j, a superposition of the
  // query onto the hit, the pairs closer than 5 A after it, and their RMSD.
  // With pairs given (from an alignment) they are used as they are;
  // otherwise every gapless offset is tried.
  function superpose(query, hit, givenPairs) {
    const lmin = Math.min(query.length, hit.length);
    const d0 = Math.max(0.5, 1.24 * Math.cbrt(Math.max(lmin, 19) - 15) - 1.8);
    const scorePairs = (m, pairs) => {
      let s = 0;
      for (const [i, j] of pairs) {
        const d = distance(apply(m, query[i]), hit[j]);
        s += 1 / (1 + (d / d0) * (d / d0));
      }
      return s;
    };
    const fitPairs = (pairs) => fit(pairs.map(([i]) => query[i]), pairs.map(([, j]) => hit[j]));
    const refine = (pairs) => {
      let m = fitPairs(pairs);
      for (let round = 0; round < 3; round++) {
        const close = pairs.filter(([i, j]) => distance(apply(m, query[i]), hit[j]) < 5);
        if (close.length < 3) break;
        m = fitPairs(close);
      }
      return m;
    };
    let best = null;
    const candidates = [];
    if (givenPairs) {
      candidates.push(givenPairs);
    } else {
      const minOverlap = Math.max(3, Math.floor(lmin / 2));
      for (let offset = -(query.length - minOverlap); offset <= hit.length - minOverlap; offset++) {
        const pairs = [];
        for (let i = Math.max(0, -offset); i < query.length && i + offset < hit.length; i++) pairs.push([i, i + offset]);
        if (pairs.length >= minOverlap) candidates.push(pairs);
      }
    }
    for (const pairs of candidates) {
      const m = fitPairs(pairs);
      const score = scorePairs(m, pairs);
      if (!best || score > best.score) best = { pairs, m, score };
    }
    if (!best) return null;
    const m = refine(best.pairs);
    const close = best.pairs.filter(([i, j]) => distance(apply(m, query[i]), hit[j]) < 5);
    let sum = 0;
    for (const [i, j] of close) sum += distance(apply(m, query[i]), hit[j]) ** 2;
    return {
      matrix: m,
      pairs: best.pairs,
      aligned: close,
      rmsd: close.length ? Math.sqrt(sum / close.length) : NaN,
      tmLike: scorePairs(m, best.pairs) / hit.length,
      offset: best.pairs.length ? best.pairs[0][1] - best.pairs[0][0] : 0,
      apply: (p) => apply(m, p),
    };
  }

  return { fit, apply, superpose };
})();
