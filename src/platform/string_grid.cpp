/*
 * Keeps the grid's cells in one vector, column after column, and holds the selection and first
 * visible row within the current size. Both count setters go through Resize, which rebuilds the
 * vector, and then clamp the fixed count and the positions that depend on it. That order matters,
 * because the clamps read the new counts.
 */
#include "platform/string_grid.h"

#include <algorithm>
#include <utility>

namespace platform {

namespace {
constexpr int CONST_DEFAULT_COL_WIDTH = 64;
constexpr int CONST_CHAR_ADVANCE_PIXEL = 7;
}  // namespace

TStringGrid::TStringGrid(int colCount, int rowCount, int fixedCols, int fixedRows) {
  Resize(std::max(colCount, 0), std::max(rowCount, 0));
  fFixedCols = std::clamp(fixedCols, 0, fColCount);
  fFixedRows = std::clamp(fixedRows, 0, fRowCount);
  fCol = fFixedCols;
  fRow = fFixedRows;
  fTopRow = fFixedRows;
}

void TStringGrid::SetColCount(int value) {
  Resize(std::max(value, 0), fRowCount);
  fFixedCols = std::min(fFixedCols, fColCount);
  SetCol(fCol);
}

void TStringGrid::SetRowCount(int value) {
  Resize(fColCount, std::max(value, 0));
  fFixedRows = std::min(fFixedRows, fRowCount);
  SetRow(fRow);
  // Comes after fFixedRows is lowered, since the lowest allowed top row is derived from it.
  SetTopRow(fTopRow);
}

void TStringGrid::Resize(int colCount, int rowCount) {
  if (colCount == fColCount && rowCount == fRowCount) return;
  std::vector<std::string> cells(static_cast<std::size_t>(colCount) * static_cast<std::size_t>(rowCount));
  const int keepCols = std::min(colCount, fColCount);
  const int keepRows = std::min(rowCount, fRowCount);
  for (int c = 0; c < keepCols; ++c) {
    for (int r = 0; r < keepRows; ++r) {
      // The target uses the new row count while Index still uses the old one, so fRowCount may
      // change only after the loop. Going from 5 to 8 rows, cell (1, 2) moves from 7 to 10.
      cells[static_cast<std::size_t>(c) * static_cast<std::size_t>(rowCount) + static_cast<std::size_t>(r)] =
          std::move(fCells[Index(c, r)]);
    }
  }
  fCells = std::move(cells);
  fColCount = colCount;
  fRowCount = rowCount;
  // Remaining columns keep their widths; the default goes to added columns alone.
  fColWidths.resize(static_cast<std::size_t>(colCount), CONST_DEFAULT_COL_WIDTH);
}

bool TStringGrid::Contains(int col, int row) const {
  return col >= 0 && col < fColCount && row >= 0 && row < fRowCount;
}

const std::string& TStringGrid::Cell(int col, int row) const {
  static const std::string kEmpty;
  return Contains(col, row) ? fCells[Index(col, row)] : kEmpty;
}

void TStringGrid::SetCell(int col, int row, std::string value) {
  if (Contains(col, row)) fCells[Index(col, row)] = std::move(value);
}

void TStringGrid::SetCol(int value) {
  fCol = std::clamp(value, 0, std::max(fColCount - 1, 0));
}

void TStringGrid::SetRow(int value) {
  fRow = std::clamp(value, 0, std::max(fRowCount - 1, 0));
}

void TStringGrid::SetTopRow(int value) {
  // With 10 rows, 1 of them fixed, the range is 1 to 9. With 3 rows, all fixed, the lower bound is
  // cut from 3 to 2, because std::clamp needs a lower bound no greater than the upper.
  fTopRow = std::clamp(value, std::min(fFixedRows, std::max(fRowCount - 1, 0)), std::max(fRowCount - 1, 0));
}

int TStringGrid::VisibleRowCount() const {
  // With 5 rows, 1 fixed and room for 10, the answer is 4.
  return std::min(fVisibleRows, std::max(fRowCount - fFixedRows, 0));
}

int TStringGrid::ColWidth(int col) const {
  return col >= 0 && col < fColCount ? fColWidths[static_cast<std::size_t>(col)] : 0;
}

void TStringGrid::SetColWidth(int col, int width) {
  if (col >= 0 && col < fColCount) fColWidths[static_cast<std::size_t>(col)] = std::max(width, 0);
}

int TStringGrid::TextWidth(const std::string& text) const {
  long long chars = 0;
  for (unsigned char ch : text) {
    if ((ch & 0xC0) != 0x80) ++chars;  // count characters, not the continuation bytes of UTF-8
  }
  // Capped before the narrowing to int, so a huge text can't overflow it. A two-byte "é" counts
  // once: "été" is 3 characters, 21 pixels.
  return static_cast<int>(std::min<long long>(chars * CONST_CHAR_ADVANCE_PIXEL, 1 << 30));
}

}  // namespace platform
