#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// What the window toolkit's string grid keeps, without a screen: a table of cell texts addressed
// (column, row), both 0-based, the fixed (title) rows and columns, the selected cell, the first visible row
// and the column widths. Resizing keeps the cells that remain inside and gives new cells the empty text.
// Out-of-range reads give the empty text and out-of-range writes are ignored: the wrapper reports them.
class TStringGrid {
 public:
  // The toolkit's defaults: 5 columns and 5 rows, one fixed of each.
  TStringGrid(int colCount = 5, int rowCount = 5, int fixedCols = 1, int fixedRows = 1);

  int ColCount() const { return fColCount; }
  int RowCount() const { return fRowCount; }
  int FixedCols() const { return fFixedCols; }
  int FixedRows() const { return fFixedRows; }
  // Negative counts become 0; the fixed counts are kept within the new size.
  void SetColCount(int value);
  void SetRowCount(int value);

  const std::string& Cell(int col, int row) const;
  void SetCell(int col, int row, std::string value);
  bool Contains(int col, int row) const;

  // Selected cell and first visible row, kept within the grid.
  int Col() const { return fCol; }
  int Row() const { return fRow; }
  void SetCol(int value);
  void SetRow(int value);
  int TopRow() const { return fTopRow; }
  void SetTopRow(int value);
  // Rows that fit in the visible part below the fixed rows (the window's height in rows).
  int VisibleRowCount() const;
  void SetVisibleRows(int value) { fVisibleRows = value < 1 ? 1 : value; }

  // Widths in pixels; ClientWidth is the inner width that the columns share.
  int ColWidth(int col) const;
  void SetColWidth(int col, int width);
  int ClientWidth() const { return fClientWidth; }
  void SetClientWidth(int value) { fClientWidth = value < 0 ? 0 : value; }
  // Width of a text drawn in the grid's font (a fixed advance per character, no screen to measure on).
  int TextWidth(const std::string& text) const;

  // Whether the cell editor is shown (the wrapper leaves it when the selected row changes).
  bool EditorMode() const { return fEditorMode; }
  void SetEditorMode(bool value) { fEditorMode = value; }

 private:
  void Resize(int colCount, int rowCount);
  std::size_t Index(int col, int row) const {
    return static_cast<std::size_t>(col) * static_cast<std::size_t>(fRowCount) +
           static_cast<std::size_t>(row);
  }

  int fColCount = 0;
  int fRowCount = 0;
  int fFixedCols = 0;
  int fFixedRows = 0;
  std::vector<std::string> fCells;  // column after column
  std::vector<int> fColWidths;
  int fCol = 0;
  int fRow = 0;
  int fTopRow = 0;
  int fVisibleRows = 10;
  int fClientWidth = 400;
  bool fEditorMode = false;
};

}  // namespace platform
