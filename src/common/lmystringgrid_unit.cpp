/*
 * Adds to a plain grid per-cell attributes (read-only flag, length limit, colour rules), sorting
 * by value, loading and saving, and column sizing. The attributes live in fCells, a table that
 * MettreAJour rebuilds when the grid changes size; it then renumbers, recolours and resizes. Cell
 * writes go through SetCell or SetAuthorityCell, which cut the text, put back the default colour
 * and run the rules. Sorting builds a row order from keys, then ApplyRowOrder moves the texts. A
 * set of flags, switched together by SetActivationTraitements, holds back the refresh work during
 * bulk changes.
 */
#include "common/lmystringgrid_unit.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "common/ltrace_unit.h"
#include "platform/files.h"
#include "platform/repaint.h"

namespace {

// Sort keys of cell texts. The groups follow byte order where it is unambiguous: a text below "-" is
// below every number and date, a text from "-" on is placed after them.
enum TSortGroup : int { kLowText = 0, kNumber = 1, kDate = 2, kText = 3 };

// Only the fields of the key's own group are compared. The views point into the text given to
// MakeSortKey, so that text must outlive the key and stay unchanged.
struct TSortKey {
  TSortGroup fGroup = kText;
  // Numbers: sign and digits, compared exactly (no rounding, no length limit).
  bool fNegative = false;
  std::string_view fIntPart;
  std::string_view fFracPart;  // without trailing zeros
  // Dates: yyyymmdd, 0 for a date that does not exist (as its conversion would give).
  int fDate = 0;
  // Texts: document codes are rewritten as their two letters and a zero-padded number, so that codes of
  // a kind rank by number; other texts rank as they are.
  std::string fNormalized;
  bool fIsCode = false;
  std::string_view fText;
};

bool AllDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Splits a text into sign, whole part and decimals, with '.' or ',' as the mark: "-007,50" becomes
// negative, "7" and "5". A missing whole part (",5") or a second mark ("1,2,3") is refused, while
// "12." passes with no decimals. After a refusal the number fields may be partly filled, so the
// caller must not use the number group.
bool ParseNumber(std::string_view text, TSortKey& key) {
  std::string_view s = text;
  key.fNegative = !s.empty() && s.front() == '-';
  if (key.fNegative) s.remove_prefix(1);
  const std::size_t mark = s.find_first_of(".,");
  key.fIntPart = s.substr(0, mark);
  key.fFracPart = mark == std::string_view::npos ? std::string_view() : s.substr(mark + 1);
  if (key.fIntPart.empty() || !AllDigits(key.fIntPart) || !AllDigits(key.fFracPart)) return false;
  while (key.fIntPart.size() > 1 && key.fIntPart.front() == '0') key.fIntPart.remove_prefix(1);
  while (!key.fFracPart.empty() && key.fFracPart.back() == '0') key.fFracPart.remove_suffix(1);
  if (key.fIntPart == "0" && key.fFracPart.empty()) key.fNegative = false;  // -0,0 is zero
  return true;
}

// Turns dd/mm/yyyy into one integer whose order is the calendar order: "29/02/2024" gives
// 20240229. "29/02/2023" gives 0, because that year has 28 days in February, and so ranks before
// the dates that exist.
int DateKey(std::string_view s) {
  if (s.size() != 10 || s[2] != '/' || s[5] != '/') return 0;
  const std::string_view dd = s.substr(0, 2), mm = s.substr(3, 2), yyyy = s.substr(6, 4);
  if (!AllDigits(dd) || !AllDigits(mm) || !AllDigits(yyyy)) return 0;
  const int d = (dd[0] - '0') * 10 + (dd[1] - '0');
  const int m = (mm[0] - '0') * 10 + (mm[1] - '0');
  const int y = ((yyyy[0] - '0') * 10 + (yyyy[1] - '0')) * 100 + (yyyy[2] - '0') * 10 + (yyyy[3] - '0');
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || m < 1 || m > 12 || d < 1) return 0;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (d > kDays[m - 1] + (m == 2 && leap ? 1 : 0)) return 0;
  return y * 10000 + m * 100 + d;
}

bool IsDocumentCode(const std::string& s) {
  return SM.IsAAvoirNumber(s) || SM.IsADevisNumber(s) || SM.IsAFactureNumber(s) || SM.IsAFactureFANumber(s) ||
         SM.IsAFactureScissionNumber(s);
}

// Tries number, then date, then text; a text that SM takes for a real but ParseNumber refuses goes
// on to the later tests.
TSortKey MakeSortKey(const std::string& text) {
  TSortKey key;
  key.fText = text;
  if (SM.IsAReal(text) && ParseNumber(text, key)) {
    key.fGroup = kNumber;
  } else if (SM.IsADate(text)) {
    key.fGroup = kDate;
    key.fDate = DateKey(text);
  } else {
    // The cast matters where char is signed: a byte from 128 up would be negative there and would
    // land below "-" instead of among the high texts.
    key.fGroup = text.empty() || static_cast<unsigned char>(text[0]) < '-' ? kLowText : kText;
    if (IsDocumentCode(text)) {
      const std::string digits = text.substr(2);
      key.fIsCode = true;
      // Pads the part after the two letters to 10 characters: "42" becomes "0000000042" and so
      // ranks before "0000000100". The size test keeps the unsigned subtraction from wrapping;
      // longer parts stay as they are.
      key.fNormalized =
          text.substr(0, 2) + std::string(digits.size() < 10 ? 10 - digits.size() : 0, '0') + digits;
    }
  }
  return key;
}

int Sign(int v) {
  return (v > 0) - (v < 0);
}

// Compares absolute values. Leading zeros are gone, so a longer whole part is larger ("12" against
// "9"). Decimals compare as plain text because both start at the tenths: "25" is below "3", just
// as 1.25 is below 1.3.
int CompareMagnitude(const TSortKey& a, const TSortKey& b) {
  if (a.fIntPart.size() != b.fIntPart.size()) return a.fIntPart.size() < b.fIntPart.size() ? -1 : 1;
  if (int c = Sign(a.fIntPart.compare(b.fIntPart))) return c;
  return Sign(a.fFracPart.compare(b.fFracPart));
}

int CompareKeys(const TSortKey& a, const TSortKey& b) {
  if (a.fGroup != b.fGroup) return a.fGroup < b.fGroup ? -1 : 1;
  switch (a.fGroup) {
    case kNumber:
      if (a.fNegative != b.fNegative) return a.fNegative ? -1 : 1;
      // Between two negative numbers the larger magnitude is the smaller value, hence the reversed
      // sign. "1,50" and "1.5" compare as equal here, with no tie-break on their text.
      return a.fNegative ? -CompareMagnitude(a, b) : CompareMagnitude(a, b);
    case kDate:
      if (a.fDate != b.fDate) return a.fDate < b.fDate ? -1 : 1;
      return Sign(a.fText.compare(b.fText));
    default: {
      // The view on fNormalized is made at each comparison and not stored in the key, since moving
      // or copying the key could leave a stored view pointing at the old string.
      const std::string_view na = a.fIsCode ? std::string_view(a.fNormalized) : a.fText;
      const std::string_view nb = b.fIsCode ? std::string_view(b.fNormalized) : b.fText;
      if (int c = Sign(na.compare(nb))) return c;
      // Codes that differ only in padding have the same normalized form, so the original texts
      // decide.
      return Sign(a.fText.compare(b.fText));
    }
  }
}

// A bottom-up merge sort of row indexes: stable, n log n, and safe with a comparison that is not a
// consistent order (every index stays within its run whatever the answers).
template <typename Less>
void MergeSortOrder(std::vector<int>& order, Less less) {
  const std::size_t n = order.size();
  std::vector<int> buffer(n);
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      // Both bounds are cut at n. With 5 rows and width 2, the run at lo = 4 has mid = hi = 5 and
      // is simply copied.
      const std::size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      // The right run gives its item only when it is strictly less, so equal rows keep their
      // order.
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) buffer[k++] = less(order[j], order[i]) ? order[j++] : order[i++];
      while (i < mid) buffer[k++] = order[i++];
      while (j < hi) buffer[k++] = order[j++];
    }
    // The buffer now holds all n indexes, lone runs included, and becomes the input of the next
    // pass.
    order.swap(buffer);
  }
}

std::string TableValue(const std::string& cell) {
  // A line break inside a value is written as backslash + "n", the table file's own form, so that the
  // saved file reads back with the same rows.
  if (cell.find_first_of("\r\n") == std::string::npos) return cell;
  std::string out;
  out.reserve(cell.size() + 2);
  for (std::size_t i = 0; i < cell.size(); ++i) {
    if (cell[i] == '\r' || cell[i] == '\n') {
      out += "\\n";
      // A "\r\n" pair counts as one break, so its second character is skipped.
      if (cell[i] == '\r' && i + 1 < cell.size() && cell[i + 1] == '\n') ++i;
    } else {
      out += cell[i];
    }
  }
  return out;
}

}  // namespace

int CompareCellTexts(const std::string& ST1, const std::string& ST2) {
  return CompareKeys(MakeSortKey(ST1), MakeSortKey(ST2));
}

TMyStringGrid::TMyStringGrid(platform::TStringGrid& aGrid, TOnChangeEvent OnChangeProc) : fGrid(aGrid) {
  Initialisation(std::move(OnChangeProc));
}

TMyStringGrid::~TMyStringGrid() = default;

// The order counts: MettreAJour does nothing unless its flag is on, and it copies fDefaults into
// new cells, so the flags and the defaults are set before it. Rules left on existing cells are
// cleared.
void TMyStringGrid::Initialisation(TOnChangeEvent OnChangeProc) {
  fCallbackOnChange = std::move(OnChangeProc);
  SetActivationTraitements(true);
  fNumerotationFlag = true;
  fAutoSizeFlag = true;
  fSelectedColorIsDarker = false;
  fSensTri = true;
  fDefaults = TCellAttributes();
  fDefaults.Font = fDefaultFont;
  InitColors();
  InitColColorConstraints();
  MettreAJour();
}

// The product is taken in long long, since 65536 columns by 65536 rows would already overflow an
// int. A size exactly at the limit is accepted.
bool TMyStringGrid::SizeAllowed(long long Cols, long long Rows, const char* Where) const {
  if (Cols * Rows <= CONST_MAX_GRID_CELLS) return true;
  M.Error(std::string(Where) + " : taille trop grande (colonnes, lignes) :", Cols, Rows);
  return false;
}

// Tests against the size of the attribute table, not of the grid; the two can differ while
// MettreAJour is switched off.
bool TMyStringGrid::InTables(int Col, int Row) const {
  return Col >= 0 && Col < fAttrCols && Row >= 0 && Row < fAttrRows;
}

// Cells are stored column by column: with 10 rows, column 2 row 3 is at index 23. There is no
// range check, so callers must make sure the cell is in the table first.
TCellAttributes& TMyStringGrid::Attributes(int Col, int Row) {
  return fCells[static_cast<std::size_t>(Col) * static_cast<std::size_t>(fAttrRows) +
                static_cast<std::size_t>(Row)];
}

// Outside the table the shared defaults are returned. The reference must not be kept across
// MettreAJour, which may replace the table.
const TCellAttributes& TMyStringGrid::GetCellAttributes(int Col, int Row) const {
  if (!InTables(Col, Row)) return fDefaults;
  return fCells[static_cast<std::size_t>(Col) * static_cast<std::size_t>(fAttrRows) +
                static_cast<std::size_t>(Row)];
}

void TMyStringGrid::SetCellReadOnly(int Col, int Row, bool Value) {
  if (CheckBornes(Col, Row, true) && InTables(Col, Row)) Attributes(Col, Row).ReadOnly = Value;
}

// Any negative value is stored as -1, meaning no limit; 0 is a real limit that empties each text
// written later.
void TMyStringGrid::SetCellTextMaxLength(int Col, int Row, int Value) {
  if (CheckBornes(Col, Row, true) && InTables(Col, Row))
    Attributes(Col, Row).TextMaxLength = Value < 0 ? -1 : Value;
}

// The colour holds until InitColors next runs on the cell, for instance after a write, and puts
// the default back.
void TMyStringGrid::SetCellBackColor(int Col, int Row, TColor Value) {
  if (CheckBornes(Col, Row, true) && InTables(Col, Row)) Attributes(Col, Row).BackColor = Value;
}

void TMyStringGrid::AddColorConstraint(int Col, int Row,
                                       const TQuadrupletTypeSimpleColorHintContrainte& Rule) {
  if (!CheckBornes(Col, Row, true) || !InTables(Col, Row)) return;
  Attributes(Col, Row).ColorConstraints.push_back(Rule);
  // The colour restarts from the default and every rule runs again, so the result depends on the
  // whole rule list and not on the colour left before. With colour updates off, the rule is only
  // stored.
  InitColors(Col, Row);
  ExecuteColorConstraints(Col, Row);
}

bool TMyStringGrid::LoadFromDB(platform::TFiles& files, const std::string& FileName) {
  TMyDatabase db(files, FileName);
  // At least one row is counted even for an empty table. The size is checked before any query, so
  // a refused table leaves the grid as it was.
  const long long rows = std::max(db.DataCountWithDeleted(), 1);
  if (!SizeAllowed(static_cast<long long>(GetFixedCols()) + db.DataFieldCount(),
                   static_cast<long long>(GetFixedRows()) + rows, "TMyStringGrid.LoadFromDB")) {
    return false;
  }
  db.QueryAll();
  db.ShowQueryResults(*this, "", true);
  AutoSize();  // the widths follow the texts just shown
  return true;
}

bool TMyStringGrid::SaveToDB(platform::TFiles& files, const std::string& FileName, bool WithTitles) {
  const std::string text = DBText(WithTitles);
  // When the file already holds this text nothing is written, and the save counts as done.
  if (files.ReadWholeFile(FileName) == text) return true;
  if (!files.ReplaceFileDurably(FileName, text)) {
    M.Error("TMyStringGrid.SaveToDB: impossible d'ecrire le fichier", FileName);
    return false;
  }
  return true;
}

// Fixed columns are left out: with one fixed column, the cells "1", "A" and "B" give "A;B" and a
// line end.
std::string TMyStringGrid::DBText(bool WithTitles) const {
  std::string content;
  const int cols = GetColCount(), fixedCols = GetFixedCols();
  auto appendRow = [&](int row) {
    for (int c = fixedCols; c < cols; ++c) {
      if (c > fixedCols) content += ';';
      content += TableValue(fGrid.Cell(c, row));
    }
    content += "\r\n";
  };
  if (WithTitles) appendRow(0);
  for (int r = GetFixedRows(); r < GetRowCount(); ++r) appendRow(r);
  return content;
}

void TMyStringGrid::TrierColonne(const std::string& ThatCol) {
  // An unknown name gives -1, which the next overload refuses, so the grid is not sorted.
  TrierColonne(GetColIndex(ThatCol));
}

void TMyStringGrid::TrierColonne(int ThatCol) {
  TrierColonne(ThatCol, ComparePairsStringInt);
}

void TMyStringGrid::TrierColonne(int ThatCol, TListSortCompareFunc Func) {
  if (ThatCol < 0 || ThatCol >= GetColCount()) {
    M.Error("TMyStringGrid.TrierColonne: bad col : ", ThatCol);
    platform::Repaint("TMyStringGrid");
    return;
  }
  const int fixedRows = GetFixedRows();
  const int dataRows = GetRowCount() - fixedRows;
  // Holds grid row numbers, not positions: with one fixed row and three data rows it starts as 1,
  // 2, 3.
  std::vector<int> order(static_cast<std::size_t>(std::max(dataRows, 0)));
  for (int i = 0; i < dataRows; ++i) order[static_cast<std::size_t>(i)] = fixedRows + i;

  // The default comparison is recognised by its address and replaced by precomputed keys; another
  // function takes the slower path through pairs.
  if (Func == ComparePairsStringInt) {
    // The value-aware order, computed once per row rather than once per comparison.
    std::vector<TSortKey> keys;
    keys.reserve(order.size());
    for (int r : order) keys.push_back(MakeSortKey(fGrid.Cell(ThatCol, r)));
    MergeSortOrder(order, [&](int a, int b) {
      // The sort moves the row numbers but not the keys, so a row's key stays at its number minus
      // fixedRows.
      return CompareKeys(keys[static_cast<std::size_t>(a - fixedRows)],
                         keys[static_cast<std::size_t>(b - fixedRows)]) < 0;
    });
  } else {
    std::vector<TPairOfStringInt> pairs;
    pairs.reserve(order.size());
    for (int r : order) {
      TPairOfStringInt p;
      // A custom function sees the cell text in Val1 and the row number in Val2.
      p.Val1 = fGrid.Cell(ThatCol, r);
      p.Val2 = r;
      pairs.push_back(std::move(p));
    }
    MergeSortOrder(order, [&](int a, int b) {
      return Func(&pairs[static_cast<std::size_t>(a - fixedRows)],
                  &pairs[static_cast<std::size_t>(b - fixedRows)]) < 0;
    });
  }
  // Reversing a stable ascending order also reverses rows that compare equal.
  if (!fSensTri) std::reverse(order.begin(), order.end());
  ApplyRowOrder(order);
  platform::Repaint("TMyStringGrid");
}

// Order holds, for each data place from top to bottom, the row its texts come from. Only texts
// outside the fixed columns move; attributes such as limits and rules stay with their position.
void TMyStringGrid::ApplyRowOrder(const std::vector<int>& Order) {
  const int fixedCols = GetFixedCols(), fixedRows = GetFixedRows(), cols = GetColCount();
  // Remember the selected row and how far below the top row it is shown.
  std::vector<std::string> selected;
  const int selectedRow = GetRow();
  for (int c = fixedCols; c < cols; ++c) selected.push_back(fGrid.Cell(c, selectedRow));
  const int distance = selectedRow - GetTopRow();

  // With the flags off, the many writes below do not recolour cell by cell; one full pass at the
  // end does it.
  SetActivationTraitements(false);
  // All texts are copied out before the first write, because a row may be overwritten before its
  // own texts are needed elsewhere.
  std::vector<std::string> moved(Order.size() * static_cast<std::size_t>(std::max(cols - fixedCols, 0)));
  std::size_t k = 0;
  for (int src : Order) {
    for (int c = fixedCols; c < cols; ++c) moved[k++] = fGrid.Cell(c, src);
  }
  k = 0;
  for (std::size_t i = 0; i < Order.size(); ++i) {
    for (int c = fixedCols; c < cols; ++c)
      SetAuthorityCell(c, fixedRows + static_cast<int>(i), std::move(moved[k++]));
  }

  // The selected row is found again by its texts. The loop does not stop at a match, so among
  // identical rows the last one is selected.
  int newSelected = selectedRow;
  for (int r = fixedRows; r < GetRowCount(); ++r) {
    bool same = true;
    for (int c = fixedCols; c < cols && same; ++c) {
      same = fGrid.Cell(c, r) == selected[static_cast<std::size_t>(c - fixedCols)];
    }
    if (same) newSelected = r;
  }
  fGrid.SetRow(newSelected);
  // Keeps the selection at the same height on screen. If row 12 was shown with top row 10 and
  // moves to row 30, the top becomes 28; with 33 rows and 10 visible it is held at 23.
  fGrid.SetTopRow(
      std::min(std::max(newSelected - distance, fixedRows), GetRowCount() - fGrid.VisibleRowCount()));
  NumeroterLignes();
  SetActivationTraitements(true);
  InitColors();
  ExecuteColorConstraints();
}

std::string TMyStringGrid::GetCell(int Col, int Row) const {
  if (!fGrid.Contains(Col, Row)) {
    M.Warning("TMyStringGrid.GetCell: bad col row : ", Col, Row);
    return "";
  }
  return fGrid.Cell(Col, Row);
}

std::vector<std::string> TMyStringGrid::GetRows(int Row) const {
  std::vector<std::string> cells;
  if (Row < 0 || Row >= GetRowCount()) {
    M.Warning("TMyStringGrid.GetRows: bad row : ", Row);
    return cells;
  }
  for (int c = 0; c < GetColCount(); ++c) cells.push_back(fGrid.Cell(c, Row));
  return cells;
}

// The limit counts bytes of the string, not displayed characters.
std::string TMyStringGrid::CutToMaxLength(int Col, int Row, const std::string& Value) const {
  const int maxLength = GetCellAttributes(Col, Row).TextMaxLength;
  if (maxLength != -1 && maxLength >= 0 && Value.size() > static_cast<std::size_t>(maxLength)) {
    return Value.substr(0, static_cast<std::size_t>(maxLength));
  }
  return Value;
}

// The write for ordinary callers: it respects the read-only flag, and a refused write leaves text
// and colours alone. The rules run after the write because they test the new text.
void TMyStringGrid::SetCell(int Col, int Row, const std::string& Value) {
  if (!fGrid.Contains(Col, Row)) {
    M.Error("TMyStringGrid.SetCell:bad col row : ", Col, Row);
    return;
  }
  std::string text = CutToMaxLength(Col, Row, Value);
  if (GetCellAttributes(Col, Row).ReadOnly) {
    M.Warning("TMyStringGrid.SetCell:Trying to write in a read-only cell " + std::to_string(Col) + " " +
              std::to_string(Row));
    return;
  }
  fGrid.SetCell(Col, Row, std::move(text));
  InitColors(Col, Row);
  ExecuteColorConstraints(Col, Row);
}

// Writes even to read-only cells, for the grid's own needs such as titles, row numbers and
// sorting; the length limit still applies.
void TMyStringGrid::SetAuthorityCell(int Col, int Row, const std::string& Value) {
  fUpdateOldCellVal = false;
  if (CheckBornes(Col, Row, true)) {
    fGrid.SetCell(Col, Row, CutToMaxLength(Col, Row, Value));
    InitColors(Col, Row);
    ExecuteColorConstraints(Col, Row);
  }
  fUpdateOldCellVal = true;
}

void TMyStringGrid::SetTitles(const std::string& aTitres) {
  const int count = SM.FieldCount(aTitres, ';');
  // The titles must match the columns that are not fixed: 4 columns with 1 fixed need exactly 3
  // titles. On a mismatch no title changes.
  if (static_cast<long long>(count) + GetFixedCols() != static_cast<long long>(fColNames.size())) {
    M.Error("TMyStringGrid.setTitles : donnees de titre pas a la bonne taille");
    return;
  }
  // One pass over the titles (a field read by position would rescan the line every time).
  int i = 0;
  std::string current;
  auto flush = [&] {
    SetColName(GetFixedCols() + i++, current);
    current.clear();
  };
  for (char ch : aTitres) {
    if (ch == ';')
      flush();
    else
      current += ch;
  }
  // The last title has no ';' after it: for "A;B;C" the loop sets two and this call sets the
  // third. An empty text has no field, so nothing is set.
  if (count > 0) flush();
}

void TMyStringGrid::SetColName(int Col, const std::string& Value) {
  if (Col < 0 || Col >= static_cast<int>(fColNames.size())) {
    M.Error("TMyStringGrid.SetColName: trying to access a bad col");
    return;
  }
  // The full name is kept here for GetColIndex, while the title cell may show it cut to its length
  // limit.
  fColNames[static_cast<std::size_t>(Col)] = Value;
  SetAuthorityCell(Col, 0, Value);
}

int TMyStringGrid::GetColIndex(const std::string& aColName) const {
  for (std::size_t i = 0; i < fColNames.size(); ++i) {
    if (fColNames[i] == aColName) return static_cast<int>(i);
  }
  M.Error("TMyStringGrid.GetColIndex : colonne n'existe pas : " + aColName);
  return -1;
}

// At least one row must remain below the fixed ones. The selection flag is off only during the
// resize and then gets its former value back, so a caller that had turned it off keeps it off.
void TMyStringGrid::SetRowCount(int Value) {
  if (Value <= GetFixedRows()) {
    M.Error("TMyStringGrid.SetRowCount : impossible de supprimer la premiere ligne");
    return;
  }
  if (Value == GetRowCount() || !SizeAllowed(GetColCount(), Value, "TMyStringGrid.SetRowCount")) return;
  const bool select = fActivationSelectCell;
  fActivationSelectCell = false;
  fGrid.SetRowCount(Value);
  fActivationSelectCell = select;
  MettreAJour();
}

void TMyStringGrid::SetColCount(int Value) {
  if (Value < 0) {
    M.Error("TMyStringGrid.SetColCount : nombre de colonnes negatif : ", Value);
    return;
  }
  if (Value == GetColCount() || !SizeAllowed(Value, GetRowCount(), "TMyStringGrid.SetColCount")) return;
  const bool select = fActivationSelectCell;
  fActivationSelectCell = false;
  fGrid.SetColCount(Value);
  fActivationSelectCell = select;
  MettreAJour();
}

void TMyStringGrid::SetRow(int Value) {
  const int last = GetRowCount() - 1;
  if (Value < 0 || Value > last) {
    M.Warning("TMyStringGrid.SetRow : Bad new Row : ", Value);
    // The inner max keeps the upper bound at 0 when the grid has no row, since clamp needs bounds
    // in order.
    Value = std::clamp(Value, 0, std::max(last, 0));
  }
  const int previous = GetRow();
  fGrid.SetRow(Value);
  // Text and position are read back from the grid after the move, so the remembered old value
  // belongs to the cell now selected.
  fOldCellVal = fGrid.Cell(GetCol(), GetRow());
  fOldCellCol = GetCol();
  fOldCellRow = GetRow();
  if (GetRow() != previous) fGrid.SetEditorMode(false);
}

void TMyStringGrid::SetTopRow(int Value) {
  fGrid.SetTopRow(Value);
}

// Writes each row's own index into column 0, from row 1 down. It needs the attribute table to
// match the grid, because each write recolours its cell when colour updates are on.
void TMyStringGrid::NumeroterLignes() {
  if (!fNumerotationFlag || GetColCount() < 1) return;
  const bool select = fActivationSelectCell;
  fActivationSelectCell = false;
  for (int r = 1; r < GetRowCount(); ++r) SetAuthorityCell(0, r, std::to_string(r));
  fActivationSelectCell = select;
}

void TMyStringGrid::EmptyFromText() {
  for (int c = GetFixedCols(); c < GetColCount(); ++c) {
    for (int r = GetFixedRows(); r < GetRowCount(); ++r) SetAuthorityCell(c, r, "");
  }
}

// Column and row are tested separately, so a cell wrong in both gives two reports.
bool TMyStringGrid::CheckBornes(int Col, int Row, bool Verbose) const {
  bool ok = true;
  if (Col < 0 || Col > GetColCount() - 1) {
    ok = false;
    if (Verbose) M.Error("le numero de colonne", Col, "doit etre compris entre 0 et", GetColCount() - 1);
  }
  if (Row < 0 || Row > GetRowCount() - 1) {
    ok = false;
    if (Verbose) M.Error("le numero de ligne", Row, "doit etre compris entre 0 et", GetRowCount() - 1);
  }
  return ok;
}

void TMyStringGrid::MettreAJour() {
  if (!fMettreAJourFlag) return;
  const int cols = GetColCount(), rows = GetRowCount(), fixedRows = GetFixedRows();
  if (cols != fAttrCols || rows != fAttrRows) {
    // A new table is needed even when only the row count changes, because it is part of each
    // index: cell (1, 0) is at index 3 with 3 rows but at 5 with 5 rows.
    std::vector<TCellAttributes> cells(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows));
    for (int c = 0; c < cols; ++c) {
      for (int r = 0; r < rows; ++r) {
        TCellAttributes& cell =
            cells[static_cast<std::size_t>(c) * static_cast<std::size_t>(rows) + static_cast<std::size_t>(r)];
        if (InTables(c, r)) {
          cell = std::move(Attributes(c, r));
        } else if (InTables(c, fixedRows)) {
          cell = Attributes(c, fixedRows);  // a new row of an existing column is like its first data row
        } else {
          cell = fDefaults;
          cell.Font = fDefaultFont;
        }
      }
    }
    fCells = std::move(cells);
    fAttrCols = cols;
    fAttrRows = rows;
  }
  // Names of the columns that remain are kept; added columns start with an empty name. This and
  // the table come before the steps below, which rely on both sizes, and AutoSize comes last so
  // that it measures the new row numbers too.
  fColNames.resize(static_cast<std::size_t>(cols));
  NumeroterLignes();
  InitColors();
  ExecuteColorConstraints();
  AutoSize();
}

void TMyStringGrid::InitColors() {
  if (!fUpdateColorsFlag) return;
  for (TCellAttributes& cell : fCells) cell.BackColor = fDefaults.BackColor;
}

void TMyStringGrid::InitColors(int aCol, int aRow) {
  if (!fUpdateColorsFlag) return;
  if (!InTables(aCol, aRow)) {
    M.Error("TMyStringGrid.InitColors: Bad Params ", aCol, aRow);
    return;
  }
  Attributes(aCol, aRow).BackColor = fDefaults.BackColor;
}

void TMyStringGrid::InitColColorConstraints() {
  for (TCellAttributes& cell : fCells) cell.ColorConstraints.clear();
}

void TMyStringGrid::ExecuteColorConstraints() {
  if (!fUpdateColorsFlag) return;
  // Stops at the smaller of the two sizes, as the attribute table may lag behind the grid.
  for (int c = GetFixedCols(); c < std::min(GetColCount(), fAttrCols); ++c) ExecuteColorConstraints(c);
}

void TMyStringGrid::ExecuteColorConstraints(int aCol) {
  if (!fUpdateColorsFlag) return;
  for (int r = GetFixedRows(); r < std::min(GetRowCount(), fAttrRows); ++r) ExecuteColorConstraints(aCol, r);
}

// Applies the cell's rules in the order they were added: the last one that gives a colour wins,
// and the hints of matching rules are joined, so "a" and "b" become "a-b". Fixed cells are passed
// over silently. The background is not reset here, so InitColors must run first or an old colour
// would remain.
void TMyStringGrid::ExecuteColorConstraints(int aCol, int aRow) {
  if (!fUpdateColorsFlag || aCol < GetFixedCols() || aRow < GetFixedRows()) return;
  if (aCol >= fAttrCols) {
    M.Error("TMyStringGrid.ExecuteColorconstraints: Bad Params Col ", aCol);
    return;
  }
  if (aRow >= fAttrRows) {
    M.Error("TMyStringGrid.ExecuteColorconstraints: Bad Params Row ", aRow);
    return;
  }
  TCellAttributes& cell = Attributes(aCol, aRow);
  // Done before the test for rules, so that a cell without any also loses its earlier hint.
  cell.Hint = fDefaults.Hint;
  if (cell.ColorConstraints.empty()) return;
  const std::string text = fGrid.Cell(aCol, aRow);
  for (const TQuadrupletTypeSimpleColorHintContrainte& rule : cell.ColorConstraints) {
    if (rule.TheTypeSimple == TSSPECIFICCOLORBYEXTERNALFUNCTION) {
      if (!rule.TheCallbackExternalColorConstraint) continue;
      const TColor color = rule.TheCallbackExternalColorConstraint(aCol, aRow);
      // The callback can decline by returning CONST_NO_EXTERNAL_COLOR, which keeps the colour from
      // earlier rules; it adds no hint.
      if (color != CONST_NO_EXTERNAL_COLOR) cell.BackColor = color;
    } else if (SM.CheckType(text, rule.TheTypeSimple)) {
      cell.BackColor = rule.TheColor;
      cell.Hint = cell.Hint.empty() ? rule.TheHint : cell.Hint + "-" + rule.TheHint;
    }
  }
}

// Gives each column the width of its widest text, titles included, but not less than the minimum,
// then spreads any spare room. If the texts need more than the room, the widths stay as measured
// and exceed it.
void TMyStringGrid::AutoSize() {
  if (!fAutoSizeFlag) return;
  const int cols = GetColCount();
  if (cols == 0) return;
  std::vector<long long> widths(static_cast<std::size_t>(cols), CONST_COLON_MIN_SIZE);
  long long total = 0;
  for (int c = 0; c < cols; ++c) {
    for (int r = 0; r < GetRowCount(); ++r) {
      widths[static_cast<std::size_t>(c)] =
          std::max<long long>(widths[static_cast<std::size_t>(c)], fGrid.TextWidth(fGrid.Cell(c, r)));
    }
    total += widths[static_cast<std::size_t>(c)];
  }
  long long room = static_cast<long long>(fGrid.ClientWidth()) - CONST_EPAISSEUR_BORDURE_DROITE_ET_GAUCHE -
                   static_cast<long long>(cols - 1) * CONST_EPAISSEUR_LIGNE_INTER_COLONNES;
  // Room for the scroll bar is taken off only when there are more data rows than can be shown.
  if (GetRowCount() - GetFixedRows() > fGrid.VisibleRowCount()) room -= CONST_ASCENSEUR_WIDTH_PIXEL;
  const long long left = room - total;
  if (left > 0) {
    // Share what is left in proportion to the widths; the rounding rest goes to the last column.
    long long given = 0;
    for (int c = 0; c < cols; ++c) {
      // For widths 50 and 100 and a room of 200, left is 50: the extras are 16 and 33, and the
      // missing 1 goes to the last column, giving 66 and 134.
      const long long extra = left * widths[static_cast<std::size_t>(c)] / total;
      widths[static_cast<std::size_t>(c)] += extra;
      given += extra;
    }
    widths.back() += left - given;
  }
  for (int c = 0; c < cols; ++c) {
    // The cap keeps the conversion to int within range.
    fGrid.SetColWidth(c, static_cast<int>(std::min<long long>(widths[static_cast<std::size_t>(c)], 1 << 30)));
  }
}

// Sets all five flags to the same value; their earlier states are not remembered.
void TMyStringGrid::SetActivationTraitements(bool Value) {
  fOnChangeFlag = Value;
  fUpdateColorsFlag = Value;
  fMettreAJourFlag = Value;
  fUpdateOldCellVal = Value;
  fActivationSelectCell = Value;
}

void TMyStringGrid::OnChange(int Col, int Row, const std::string& OldVal) {
  if (!fOnChangeFlag) return;
  // The callback runs before the colouring, so the rules judge the text as the callback leaves it.
  if (fCallbackOnChange) fCallbackOnChange(Col, Row, OldVal);
  InitColors(Col, Row);
  ExecuteColorConstraints(Col, Row);
}
