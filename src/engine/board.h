#pragma once
// The board's geometry in one place: the window's sizes, the grid of cells
// the points sit on, the cursor's home and counter cells, its grid step and
// the bounds of its random walk. Positions are window coordinates of a
// point's top-left corner.
#include <QPoint>

namespace sonoquill::board {

// The window surface: always this wide; as tall as kFullHeight at creation
// and while recording (the waveform and the controls below show), else kComposerHeight.
constexpr int kWindowWidth = 1100;
constexpr int kFullHeight = 900;
constexpr int kComposerHeight = 800;

// The grid: seven columns by six rows of 24-pixel points, 100 pixels apart.
constexpr int kGridStep = 100;
constexpr int kGridLeft = 87; // column 0
constexpr int kGridTop = 38;  // row 0
constexpr int kPointSize = 24;
constexpr int kColumns = 7;
constexpr int kRows = 6;
constexpr int cellLeft(int column) { return kGridLeft + kGridStep * column; }
constexpr int cellTop(int row) { return kGridTop + kGridStep * row; }
constexpr QPoint cell(int column, int row) { return QPoint(cellLeft(column), cellTop(row)); }

// Where the cursor starts and returns to on stop ("start", top row).
constexpr QPoint kHomeCell = cell(5, 0);
// The counter point's cell (top row); the walk leaves both cells downwards.
constexpr QPoint kCounterCell = cell(1, 0);
// The cell under the counter point, from which the walk may step back up to it.
constexpr QPoint kBelowCounterCell = cell(1, 1);

// The random walk's bounds: a step goes down only while the cursor's top is
// above kWalkDownBelowTop (row 4 at most), left only while its left is right
// of kWalkLeftBeyondLeft (column 1 at least), up only while its top is below
// kWalkUpBeyondTop (row 2 at least), right only while its left is left of
// kWalkRightBelowLeft (column 5 at most). The top row is reached only through
// the counter cell.
constexpr int kWalkDownBelowTop = 530;
constexpr int kWalkLeftBeyondLeft = 90;
constexpr int kWalkUpBeyondTop = 140;
constexpr int kWalkRightBelowLeft = 600;

static_assert(kHomeCell == QPoint(587, 38) && kCounterCell == QPoint(187, 38));
static_assert(cellTop(4) < kWalkDownBelowTop && kWalkDownBelowTop < cellTop(5));
static_assert(cellLeft(0) < kWalkLeftBeyondLeft && kWalkLeftBeyondLeft < cellLeft(1));
static_assert(cellTop(1) < kWalkUpBeyondTop && kWalkUpBeyondTop < cellTop(2));
static_assert(cellLeft(5) < kWalkRightBelowLeft && kWalkRightBelowLeft < cellLeft(6));

} // namespace sonoquill::board
