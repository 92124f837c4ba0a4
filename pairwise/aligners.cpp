#include "aligners.h"

#include <cstdlib>
#include <iostream>
#include <utility>
#include <vector>

#include "cell_choice.h"
#include "column_values.h"
#include "direction_matrix.h"
#include "report.h"
#include "scoring.h"

// The fill keeps two columns of scores (column i - 1 and column i) and
// stores only each cell's code: the walk needs nothing else. Cells are
// computed in the same order with the same operations as the plain
// aligners of reference_aligners.h.

namespace {

// One traceback step from the cell of row j and column i.
bool stepBack(const DirectionMatrix& matrix, uint32_t* i, uint32_t* j, AlignmentPath* path) {
  return takeMove(matrix.at(*i, *j) & kMoveBits, i, j, path);
}

void reportNoMemory(const _seq& a, const _seq& b, std::ostream& out) {
  out << "Error, not enough memory for the alignment matrix of " << a.length << " x " << b.length
            << " cells" << std::endl;
}

// Columns per strip: as many independent chains as the registers hold.
constexpr uint32_t kStripColumns = 4;

// What the strips read besides the scores: b in planes, and the values of
// the strip's columns that do not depend on the recurrence (column_values.h).
struct ColumnInputs {
  const _seq* b;
  uint32_t dim, rows;
  ProfilePlanes planes;
  size_t stride;
  std::vector<float> values;
  ColumnInputs(uint32_t d, const _seq& b)
      : b(&b),
        dim(d),
        rows(b.length),
        planes(d, b.values, b.length),
        stride(static_cast<size_t>(b.length) + kColumnPad),
        values(kStripColumns * stride) {}
  ColumnJob job(const _seq& a, uint32_t i, float nu) const {
    return ColumnJob{dim, a.values, i, planes.planes.data(), rows, nu};
  }
  float* column(uint32_t k) { return values.data() + k * stride; }
};

// Two score columns of rows floats, both 0 (column 0 of the matrix).
struct ScoreColumns {
  float* block = nullptr;
  float* previous = nullptr;
  float* current = nullptr;
  explicit ScoreColumns(uint32_t rows) {
    block = static_cast<float*>(std::calloc(2 * static_cast<size_t>(rows), sizeof(float)));
    previous = block;
    if (block != nullptr) current = block + rows;
  }
  ~ScoreColumns() { std::free(block); }
  ScoreColumns(const ScoreColumns&) = delete;
  ScoreColumns& operator=(const ScoreColumns&) = delete;
  void advance() { std::swap(previous, current); }
};

// The direction matrix and score columns of one alignment, released together.
struct FillWork {
  DirectionMatrix matrix;
  ScoreColumns scores;
  bool ready;
  FillWork(uint32_t la, uint32_t lb) : scores(lb), ready(allocateDirections(la, lb, &matrix)) {
    ready = ready && scores.block != nullptr;
  }
  ~FillWork() { releaseDirections(&matrix); }
  FillWork(const FillWork&) = delete;
  FillWork& operator=(const FillWork&) = delete;
};

// The fill goes in strips of Columns columns: for each row j the strip's
// cells (i, j), (i + 1, j), ... are computed in turn, each taking its left
// and diagonal values from the cell before it in the strip, its upper value
// from the cell computed one row earlier in its own column. The strip's
// columns form independent chains offset by one cell, which the processor
// overlaps; every cell still sees exactly the values of the column order.
// The match values m of the strip's columns come first, a column at a time.
template <uint32_t Columns>
void globalStrip(uint32_t i0, const _seq& a, float nu, const DirectionMatrix& matrix, ColumnInputs& inputs,
                 ScoreColumns& scores) {
  const uint32_t lb = inputs.rows;
  const float* left = scores.previous;
  float* here = scores.current;
  uint8_t* codes[Columns];
  const float* match[Columns];
  float up[Columns];
  for (uint32_t k = 0; k < Columns; ++k) {
    codes[k] = matrix.column(i0 + k);
    globalMatches(inputs.job(a, i0 + k, nu), inputs.column(k));
    match[k] = inputs.column(k);
    up[k] = 0.0f;  // row 0
  }
  here[0] = 0.0f;
  for (uint32_t j = 1; j < lb; ++j) {
    float leftScore = left[j], leftDiagonal = left[j - 1];
    for (uint32_t k = 0; k < Columns; ++k) {
      const float G = match[k][j] + leftDiagonal;
      const _cell cell = chooseCellSelect(up[k], G, leftScore);
      codes[k][j] = static_cast<uint8_t>(cell.direction);
      leftDiagonal = up[k];
      leftScore = cell.score;
      up[k] = cell.score;
    }
    here[j] = leftScore;
  }
  scores.advance();
}

// Wavefront strips of the vector set, for as many columns as they cover.
struct Wavefront {
  const ColumnKernelSet* set;
  ReversedPlanes reversed;
  Wavefront(uint32_t dim, const _seq& b)
      : set(dim <= kMaxStripDim ? columnKernels() : nullptr),
        reversed(set != nullptr ? dim : 0, b.values, b.length) {}
  StripJob job(uint32_t dim, const _seq& a, uint32_t i0, float nu, float gap, const DirectionMatrix& matrix,
               ScoreColumns& scores, uint8_t** codes) const {
    for (uint32_t k = 0; k < set->lanes; ++k) codes[k] = matrix.column(i0 + k);
    return StripJob{dim, a.values, i0, reversed.planes.data(), reversed.pivot, matrix.rows, nu, gap,
                    scores.previous, scores.current, codes};
  }
};

float globalFill(const _seq& a, float nu, const DirectionMatrix& matrix, ColumnInputs& inputs,
                 ScoreColumns& scores) {
  const uint32_t la = a.length;
  uint32_t i = 1;
  const Wavefront wave(inputs.dim, *inputs.b);
  if (wave.set != nullptr) {
    uint8_t* codes[kMaxStripLanes];
    for (; i + wave.set->lanes <= la; i += wave.set->lanes) {
      wave.set->globalStrip(wave.job(inputs.dim, a, i, nu, 0.0f, matrix, scores, codes));
      scores.advance();
    }
  }
  for (; i + kStripColumns <= la; i += kStripColumns) globalStrip<kStripColumns>(i, a, nu, matrix, inputs, scores);
  for (; i < la; ++i) globalStrip<1>(i, a, nu, matrix, inputs, scores);
  return scores.previous[inputs.rows - 1];
}

struct LocalBest {
  float score = 0.0f;
  uint32_t i = 0, j = 0;
};

// Each strip column keeps its own first largest cell (rows in increasing
// order); they are merged in column order, a later column winning only when
// strictly larger, which is the first largest cell in column order. The
// penalties nu * D of the strip's columns come first, a column at a time.
template <uint32_t Columns>
void localStrip(uint32_t i0, const _seq& a, float nu, float gap, const DirectionMatrix& matrix,
                ColumnInputs& inputs, ScoreColumns& scores, LocalBest* best) {
  const uint32_t lb = inputs.rows;
  const float* left = scores.previous;
  float* here = scores.current;
  uint8_t* codes[Columns];
  const float* penalty[Columns];
  float up[Columns], columnBest[Columns];
  uint32_t bestRow[Columns];
  for (uint32_t k = 0; k < Columns; ++k) {
    codes[k] = matrix.column(i0 + k);
    localPenalties(inputs.job(a, i0 + k, nu), inputs.column(k));
    penalty[k] = inputs.column(k);
    up[k] = 0.0f;
    columnBest[k] = 0.0f;
    bestRow[k] = 0;
  }
  here[0] = 0.0f;
  for (uint32_t j = 1; j < lb; ++j) {
    float leftScore = left[j], leftDiagonal = left[j - 1];
    for (uint32_t k = 0; k < Columns; ++k) {
      const float U = up[k] + gap;
      const float G = (1.0f + leftDiagonal) - penalty[k][j];  // localDiagonal
      const float L = leftScore + gap;
      const _cell cell = chooseLocalCellSelect(U, G, L);
      codes[k][j] = static_cast<uint8_t>(cell.direction | (cell.score > 0.0f ? kPositiveBit : 0));
      const bool better = cell.score > columnBest[k];
      columnBest[k] = better ? cell.score : columnBest[k];
      bestRow[k] = better ? j : bestRow[k];
      leftDiagonal = up[k];
      leftScore = cell.score;
      up[k] = cell.score;
    }
    here[j] = leftScore;
  }
  for (uint32_t k = 0; k < Columns; ++k)
    if (columnBest[k] > best->score) *best = {columnBest[k], i0 + k, bestRow[k]};
  scores.advance();
}

LocalBest localFill(const _seq& a, float nu, float gap, const DirectionMatrix& matrix, ColumnInputs& inputs,
                    ScoreColumns& scores) {
  const uint32_t la = a.length;
  LocalBest best;
  uint32_t i = 1;
  const Wavefront wave(inputs.dim, *inputs.b);
  if (wave.set != nullptr) {
    uint8_t* codes[kMaxStripLanes];
    float columnBest[kMaxStripLanes];
    uint32_t bestRow[kMaxStripLanes];
    for (; i + wave.set->lanes <= la; i += wave.set->lanes) {
      wave.set->localStrip(wave.job(inputs.dim, a, i, nu, gap, matrix, scores, codes), columnBest, bestRow);
      for (uint32_t k = 0; k < wave.set->lanes; ++k)
        if (columnBest[k] > best.score) best = {columnBest[k], i + k, bestRow[k]};
      scores.advance();
    }
  }
  for (; i + kStripColumns <= la; i += kStripColumns)
    localStrip<kStripColumns>(i, a, nu, gap, matrix, inputs, scores, &best);
  for (; i < la; ++i) localStrip<1>(i, a, nu, gap, matrix, inputs, scores, &best);
  return best;
}

}  // namespace

bool globalPath(uint32_t dim, const _seq& a, const _seq& b, float nu, AlignmentPath* path) {
  const uint32_t la = a.length, lb = b.length;
  AlignmentPath out;
  if (la == 0 || lb == 0) {
    *path = out;
    return true;
  }
  FillWork work(la, lb);
  if (!work.ready) return false;
  const DirectionMatrix& matrix = work.matrix;

  ColumnInputs inputs(dim, b);
  const float last = globalFill(a, nu, matrix, inputs, work.scores);
  out.score = (la < 2 || lb < 2) ? 0.0f : globalFinalScore(last, la, lb);

  uint32_t i = la - 1, j = lb - 1;
  out.columns.reserve(static_cast<size_t>(la) + lb);
  while (i != 0 && j != 0)
    if (!stepBack(matrix, &i, &j, &out)) break;
  out.columns.push_back({ColumnKind::pair, i, j});

  *path = std::move(out);
  return true;
}

bool localPath(uint32_t dim, const _seq& a, const _seq& b, float nu, float gap, AlignmentPath* path) {
  const uint32_t la = a.length, lb = b.length;
  AlignmentPath out;
  if (la == 0 || lb == 0) {
    *path = out;
    return true;
  }
  FillWork work(la, lb);
  if (!work.ready) return false;
  const DirectionMatrix& matrix = work.matrix;

  ColumnInputs inputs(dim, b);
  const LocalBest best = localFill(a, nu, gap, matrix, inputs, work.scores);
  out.score = best.score;

  if (best.score > 0.0f) {
    uint32_t i = best.i, j = best.j;
    out.columns.reserve(static_cast<size_t>(best.i) + best.j + 1);
    while (matrix.at(i, j) & kPositiveBit)
      if (!stepBack(matrix, &i, &j, &out)) break;
    out.columns.push_back({ColumnKind::pair, i, j});
  }

  *path = std::move(out);
  return true;
}

bool nwa(uint32_t dim, const _seq& a, const _seq& b, float nu, std::ostream& out) {
  AlignmentPath path;
  if (!globalPath(dim, a, b, nu, &path)) {
    reportNoMemory(a, b, out);
    return false;
  }
  printReport(buildReport(a, b, path), out);
  return true;
}

bool swa(uint32_t dim, const _seq& a, const _seq& b, float nu, float gap, std::ostream& out) {
  AlignmentPath path;
  if (!localPath(dim, a, b, nu, gap, &path)) {
    reportNoMemory(a, b, out);
    return false;
  }
  printReport(buildReport(a, b, path), out);
  return true;
}

bool nwa(uint32_t dim, _seq a, _seq b, float nu) { return nwa(dim, a, b, nu, std::cout); }

bool swa(uint32_t dim, _seq a, _seq b, float nu, float gap) { return swa(dim, a, b, nu, gap, std::cout); }
