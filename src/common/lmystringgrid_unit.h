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

using TExternalColorConstraint = std::function<TColor(int ACol, int ARow)>;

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

// A table of texts around a toolkit string grid (not owned): named columns, row numbering, per-cell
// attributes and colour rules, sorting by a column, loading from and saving to table files.
// Every misuse is reported through the messenger M and leaves the grid as it was.
class TMyStringGrid {
 public:
  TMyStringGrid(platform::TStringGrid& AGrid, TOnChangeEvent OnChangeProc = nullptr);
  virtual ~TMyStringGrid();
  TMyStringGrid(const TMyStringGrid&) = delete;
  TMyStringGrid& operator=(const TMyStringGrid&) = delete;

  // Shows every row of the table file with its field names as titles.
  // False, with the grid left as it was, when the table is too big for the grid.
  bool LoadFromDB(const std::string& FileName);
  // Writes the data cells (and row 0 when WithTitles) as a table file, replacing it durably; a file
  // that already holds exactly that text is left as it is. False, with an error report, when the file
  // could not be written.
  bool SaveToDB(const std::string& FileName, bool WithTitles);

  // Sorts the data rows by a column, ascending when fSensTri. By name: an unknown name reports and sorts
  // nothing. With Func, rows are ordered by that comparison (a merge sort that stays safe whatever Func).
  void TrierColonne(const std::string& ThatCol);
  void TrierColonne(int ThatCol);
  void TrierColonne(int ThatCol, TListSortCompareFunc Func);

  int GetRowCount() const { return fGrid.RowCount(); }
  int GetFixedRows() const { return fGrid.FixedRows(); }
  int GetColCount() const { return fGrid.ColCount(); }
  int GetFixedCols() const { return fGrid.FixedCols(); }
  int GetRow() const { return fGrid.Row(); }
  int GetCol() const { return fGrid.Col(); }
  int GetTopRow() const { return fGrid.TopRow(); }
  std::string GetCell(int Col, int Row) const;
  platform::TStringGrid& GetGrid() { return fGrid; }
  // The cells of a row; empty, with a warning, outside the grid.
  std::vector<std::string> GetRows(int Row) const;

  void SetCell(int Col, int Row, const std::string& Value);
  void SetAuthorityCell(int Col, int Row, const std::string& Value);
  void SetTitles(const std::string& TheTitres);
  void SetColName(int Col, const std::string& Value);
  int GetColIndex(const std::string& AColName) const;
  const std::vector<std::string>& GetColNames() const { return fColNames; }
  void SetRowCount(int Value);
  void SetColCount(int Value);
  void SetRow(int Value);
  void SetTopRow(int Value);
  void NumeroterLignes();
  void EmptyFromText();
  void Clear() { EmptyFromText(); }
  bool CheckBornes(int Col, int Row, bool Verbose) const;
  void MettreAJour();
  void InitColors();
  void InitColors(int ACol, int ARow);
  void InitColColorConstraints();
  void ExecuteColorConstraints();
  void ExecuteColorConstraints(int ACol);
  void ExecuteColorConstraints(int ACol, int ARow);
  void AutoSize();
  void SetActivationTraitements(bool Value);
  void OnChange(int Col, int Row, const std::string& OldVal);

  // Per-cell attributes. Reads outside the grid give the defaults; writes outside it report an error.
  const TCellAttributes& GetCellAttributes(int Col, int Row) const;
  void SetCellReadOnly(int Col, int Row, bool Value);
  void SetCellTextMaxLength(int Col, int Row, int Value);
  void SetCellBackColor(int Col, int Row, TColor Value);
  void AddColorConstraint(int Col, int Row, const TQuadrupletTypeSimpleColorHintContrainte& Rule);

  bool fSensTri = true;
  int fColTri = -1;
  bool fOnChangeFlag = true;
  bool fUpdateColorsFlag = true;
  bool fMettreAJourFlag = true;
  bool fNumerotationFlag = true;
  bool fAutoSizeFlag = true;
  bool fUpdateOldCellVal = true;
  bool fActivationSelectCell = true;
  bool fSelectedColorIsDarker = false;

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
