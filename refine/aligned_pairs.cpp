/*
 * Copies chains into one double array per axis and turns aligner paths into index pairs.
 */
#include "aligned_pairs.h"

ChainCoords chainCoords(const _point* points, uint32_t n) {
  ChainCoords c;
  c.x.resize(n);
  c.y.resize(n);
  c.z.resize(n);
  for (uint32_t k = 0; k < n; ++k) {
    c.x[k] = points[k].x;
    c.y[k] = points[k].y;
    c.z[k] = points[k].z;
  }
  return c;
}

Alignment alignmentOfPath(const AlignmentPath& path) {
  Alignment out;
  // Walking the columns backwards gives pairs in increasing order.
  for (auto it = path.columns.rbegin(); it != path.columns.rend(); ++it)
    if (it->kind == ColumnKind::pair) out.push_back({it->i, it->j});
  return out;
}
