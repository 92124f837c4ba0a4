// What the traceback of an aligner collects for the report.
#pragma once

#include <cstdint>
#include <vector>

enum class ColumnKind : uint8_t {
  pair,    // residue i of a paired with residue j of b
  gapInA,  // residue j of b against a gap in a
  gapInB,  // residue i of a against a gap in b
};

struct AlignmentColumn {
  ColumnKind kind;
  uint32_t i;
  uint32_t j;
};

// Columns from the right end of the alignment to the left; the last one is
// the end column, always a pair. No columns: there is no alignment (a local
// comparison without a positive cell).
struct AlignmentPath {
  std::vector<AlignmentColumn> columns;
  float score = 0.0f;
};

// One traceback step by a move code (1 from above, 2 from the diagonal, 3
// from the left): records the column and moves (i, j). False on any other
// code, which the fill never leaves on a visited cell.
inline bool takeMove(int32_t code, uint32_t* i, uint32_t* j, AlignmentPath* path) {
  switch (code) {
    case 2:
      path->columns.push_back({ColumnKind::pair, *i, *j});
      --*i;
      --*j;
      return true;
    case 1:
      path->columns.push_back({ColumnKind::gapInA, *i, *j});
      --*j;
      return true;
    case 3:
      path->columns.push_back({ColumnKind::gapInB, *i, *j});
      --*i;
      return true;
    default:
      return false;
  }
}
