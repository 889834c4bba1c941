#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/ldatabase_unit.h"
#include "common/lstring_manager_unit.h"
#include "common/ltypes_unit.h"
#include "platform/string_grid.h"

// Colours are 0xBBGGRR values as the toolkit writes them.
using TColor = int;

constexpr TColor CONST_DEFAULT_BACKGROUND_COLOR = 0xFFFFFF;
constexpr int CONST_DEFAULT_TEXT_MAX_LENGTH = -1;
constexpr int CONST_DEFAULT_MAX_DECIMAL_DIGIT = 2;
constexpr bool CONST_DEFAULT_READ_ONLY = false;
constexpr bool CONST_DEFAULT_HIDDEN_CHARS = false;
inline constexpr const char* CONST_DEFAULT_AUTHORIZED_CHAR = "all";
inline constexpr const char* CONST_DEFAULT_TEXT_VALUE = "";
inline constexpr const char* CONST_DEFAULT_HINT = "";
constexpr double CONST_DEFAULT_MAX_VALUE = 2147483647.0;
constexpr double CONST_DEFAULT_MIN_VALUE = -2147483647.0;
constexpr TColor CONST_DEFAULT_SELECTED_BACKGROUND_COLOR = 0x800000;
constexpr TColor CONST_DEFAULT_FIXED_COLOR = 0xF0F0F0;  // the system's button face
constexpr int CONST_COLON_MIN_SIZE = 25;
constexpr int CONST_EPAISSEUR_BORDURE_DROITE_ET_GAUCHE = 12;
constexpr int CONST_EPAISSEUR_LIGNE_INTER_COLONNES = 1;
constexpr int CONST_ASCENSEUR_WIDTH_PIXEL = 15;
// What an external colour function answers to leave the cell's colour alone.
constexpr TColor CONST_NO_EXTERNAL_COLOR = 0x1FFFFFFF;
// Largest number of cells a grid accepts: a bigger size is refused with an error, so that a huge
// table file or a wild row count cannot exhaust memory.
constexpr long long CONST_MAX_GRID_CELLS = 500000;

struct TFont {
  std::string Name = "default";
  int Size = 10;
  TColor Color = 0x000000;
  bool Bold = false;
  bool Italic = false;
};

using TExternalColorConstraint = std::function<TColor(int aCol, int aRow)>;

// One colour rule of a cell: the colour (and hint) applied when the text is of the kind.
struct TQuadrupletTypeSimpleColorHintContrainte {
  TTypesSimples TheTypeSimple = TSUNDEFINED;
  TColor TheColor = CONST_DEFAULT_BACKGROUND_COLOR;
  std::string TheHint;
  TExternalColorConstraint TheCallbackExternalColorConstraint;  // with TSSPECIFICCOLORBYEXTERNALFUNCTION
};

using TOnChangeEvent = std::function<void(int Col, int Row, const std::string& OldVal)>;

// Everything a cell carries beside its text.
struct TCellAttributes {
  TColor BackColor = CONST_DEFAULT_BACKGROUND_COLOR;
  TFont Font;
  int TextMaxLength = CONST_DEFAULT_TEXT_MAX_LENGTH;
  int MaxDecimalDigits = CONST_DEFAULT_MAX_DECIMAL_DIGIT;
  bool ReadOnly = CONST_DEFAULT_READ_ONLY;
  bool HiddenChars = CONST_DEFAULT_HIDDEN_CHARS;
  std::string AuthorizedChar = CONST_DEFAULT_AUTHORIZED_CHAR;
  std::string DefaultValue = CONST_DEFAULT_TEXT_VALUE;
  double MaxValue = CONST_DEFAULT_MAX_VALUE;
  double MinValue = CONST_DEFAULT_MIN_VALUE;
  std::vector<TQuadrupletTypeSimpleColorHintContrainte> ColorConstraints;
  std::string Hint = CONST_DEFAULT_HINT;
};

// The order in which TrierColonne ranks cell texts: numbers by value, dates by date, document codes of a
// kind by their number, other texts byte-wise. Unlike a pairwise comparison of mixed values, it is a total
// order: texts that sort byte-wise before every number (empty, or starting below "-") come first, then
// numbers, then dates, then the other texts. Negative, 0 or positive.
int CompareCellTexts(const std::string& ST1, const std::string& ST2);

// A table of texts around a toolkit string grid (not owned): named columns, row numbering in column 0,
// per-cell attributes and colour rules, sorting by a column, loading from and saving to table files.
// Cells are addressed (column, row) from 0, fixed rows and columns included; row 0 holds the titles.
// Every misuse (a cell outside the grid, an unknown column name, a size too big) is reported through
// the messenger M and leaves the grid as it was; nothing throws.
//
// While the processing switches are on (the default; see SetActivationTraitements) every change of
// a cell's text or of the grid's size recolours the cells concerned, keeps the per-cell tables and
// column names sized to the grid, renumbers the rows and refits the column widths.
class TMyStringGrid {
 public:
  TMyStringGrid(platform::TStringGrid& aGrid, TOnChangeEvent OnChangeProc = nullptr);
  virtual ~TMyStringGrid();
  TMyStringGrid(const TMyStringGrid&) = delete;
  TMyStringGrid& operator=(const TMyStringGrid&) = delete;

  // The file is read and written through files.
  // Replaces the grid's content with every row of the table file, its field names as titles, at least
  // one data row. False, with the grid left as it was, when the table is too big for the grid; a
  // missing file is reported and shows an empty table.
  bool LoadFromDB(platform::TFiles& files, const std::string& FileName);
  // Writes the data cells (and row 0 when WithTitles) as a table file, replacing it durably; a file
  // that already holds exactly that text is left as it is. False, with an error report, when the file
  // could not be written.
  bool SaveToDB(platform::TFiles& files, const std::string& FileName, bool WithTitles);

  // Sorts the data rows by a column (ascending unless SetSensTri(false)), moving whole rows; the
  // selection follows its row and the rows are renumbered. By name: an unknown name is reported and
  // sorts nothing; a column outside the grid likewise. With Func, rows are ordered by that comparison
  // of (text, row) pairs (a merge sort that stays safe whatever Func answers); without, by the value-aware
  // order of CompareCellTexts. Rows of equal texts keep their order (descending: the reverse of it).
  void TrierColonne(const std::string& ThatCol);
  void TrierColonne(int ThatCol);
  void TrierColonne(int ThatCol, TListSortCompareFunc Func);
  bool GetSensTri() const { return fSensTri; }
  void SetSensTri(bool Ascending) { fSensTri = Ascending; }

  // The size, fixed rows and columns, selected cell and first row shown, as the toolkit grid has them.
  int GetRowCount() const { return fGrid.RowCount(); }
  int GetFixedRows() const { return fGrid.FixedRows(); }
  int GetColCount() const { return fGrid.ColCount(); }
  int GetFixedCols() const { return fGrid.FixedCols(); }
  int GetRow() const { return fGrid.Row(); }
  int GetCol() const { return fGrid.Col(); }
  int GetTopRow() const { return fGrid.TopRow(); }
  // A cell's text; "" with a warning outside the grid.
  std::string GetCell(int Col, int Row) const;
  platform::TStringGrid& GetGrid() { return fGrid; }
  // The cells of a row; empty, with a warning, outside the grid.
  std::vector<std::string> GetRows(int Row) const;

  // Sets a cell's text as a user would: cut to the cell's maximum length; a read-only cell is left as
  // it is, with a warning; outside the grid an error.
  void SetCell(int Col, int Row, const std::string& Value);
  // Sets a cell's text, read-only or not (cut to its maximum length); outside the grid an error.
  void SetAuthorityCell(int Col, int Row, const std::string& Value);
  // Names the data columns from a ';' list (shown in row 0); a list that does not have one name per
  // data column is reported and changes nothing.
  void SetTitles(const std::string& aTitres);
  // Names one column (shown in row 0); outside the columns an error.
  void SetColName(int Col, const std::string& Value);
  // The first column of that name; -1, reported, when none.
  int GetColIndex(const std::string& aColName) const;
  const std::vector<std::string>& GetColNames() const { return fColNames; }
  // Resize the grid; new cells are empty, new rows take the attributes of their column's first data row.
  // Refused with an error: no data row left, a negative count, or more than CONST_MAX_GRID_CELLS cells.
  void SetRowCount(int Value);
  void SetColCount(int Value);
  // Selects a row (clamped into the grid, with a warning, when outside) and remembers the selected
  // cell's text as its old value.
  void SetRow(int Value);
  // Scrolls so that the row is the first shown below the fixed rows (clamped into the grid, silently).
  void SetTopRow(int Value);
  // Writes 1, 2, ... into column 0 of every row below row 0.
  void NumeroterLignes();
  // Empties every data cell, read-only or not; titles and numbers stay.
  void EmptyFromText();
  void Clear() { EmptyFromText(); }
  // Whether the cell is inside the grid; when Verbose, each coordinate outside it is reported.
  bool CheckBornes(int Col, int Row, bool Verbose) const;
  // Brings the per-cell tables and column names to the grid's size, then renumbers, recolours and
  // refits the columns.
  void MettreAJour();
  // Give every cell (or one cell) the default background colour; a cell outside the tables is reported.
  void InitColors();
  void InitColors(int aCol, int aRow);
  // Drops every cell's colour rules.
  void InitColColorConstraints();
  // Apply the colour rules of every data cell, of a column's, or of one cell: its hint is reset, then
  // each rule whose kind the text is of gives its colour and adds its hint.
  void ExecuteColorConstraints();
  void ExecuteColorConstraints(int aCol);
  void ExecuteColorConstraints(int aCol, int aRow);
  // Makes each column as wide as its widest text (at least CONST_COLON_MIN_SIZE) and shares the width
  // left among the columns.
  void AutoSize();
  // Turns the processing switches (change callback, colour updates, size updates, old-value tracking,
  // selection handling) all on or all off; off while many cells change at once.
  void SetActivationTraitements(bool Value);
  // A changed cell: calls the change callback with the old value, then recolours the cell; does nothing
  // while the processing switches are off.
  void OnChange(int Col, int Row, const std::string& OldVal);

  // Per-cell attributes. Reads outside the grid give the defaults; writes outside it report an error.
  const TCellAttributes& GetCellAttributes(int Col, int Row) const;
  void SetCellReadOnly(int Col, int Row, bool Value);
  // A negative length means no limit.
  void SetCellTextMaxLength(int Col, int Row, int Value);
  void SetCellBackColor(int Col, int Row, TColor Value);
  // Adds a colour rule to a cell and applies the cell's rules at once.
  void AddColorConstraint(int Col, int Row, const TQuadrupletTypeSimpleColorHintContrainte& Rule);

 private:
  // The text SaveToDB writes.
  std::string DBText(bool WithTitles) const;
  void Initialisation(TOnChangeEvent OnChangeProc);
  bool SizeAllowed(long long Cols, long long Rows, const char* Where) const;
  std::string CutToMaxLength(int Col, int Row, const std::string& Value) const;
  TCellAttributes& Attributes(int Col, int Row);
  bool InTables(int Col, int Row) const;
  // Puts the data rows in the order given: Order[i] is the row that goes to the i-th place.
  void ApplyRowOrder(const std::vector<int>& Order);

  // Sort direction: true = ascending.
  bool fSensTri = true;
  // Column of the last sort started from a title click.
  int fColTri = -1;
  // Processing switches (see SetActivationTraitements), and row numbering and column fitting.
  bool fOnChangeFlag = true;
  bool fUpdateColorsFlag = true;
  bool fMettreAJourFlag = true;
  bool fNumerotationFlag = true;
  bool fAutoSizeFlag = true;
  bool fUpdateOldCellVal = true;
  bool fActivationSelectCell = true;
  // Selected cells drawn in their own colour darkened instead of in the selection colour.
  bool fSelectedColorIsDarker = false;

  platform::TStringGrid& fGrid;
  // Per-cell attributes, column after column, fAttrRows rows per column.
  std::vector<TCellAttributes> fCells;
  int fAttrCols = 0;
  int fAttrRows = 0;
  std::vector<std::string> fColNames;
  std::string fOldCellVal;
  int fOldCellCol = 0;
  int fOldCellRow = 0;
  TPairInteger fLastKeyPressedCell{};
  TCellAttributes fDefaults;
  TFont fDefaultFont;
  TColor fGridSelectedBackgroundColor = CONST_DEFAULT_SELECTED_BACKGROUND_COLOR;
  TColor fGridFixedColor = CONST_DEFAULT_FIXED_COLOR;
  std::unique_ptr<TMyDatabase> fDBPays;
  std::unique_ptr<TMyDatabase> fDBPsychotropes;
  std::unique_ptr<TMyDatabase> fDBStupefiants;
  TOnChangeEvent fCallbackOnChange;
};
