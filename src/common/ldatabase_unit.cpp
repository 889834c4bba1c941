/*
 * Loads a ';'-separated table into memory by column and answers queries with lists of row numbers.
 * Loading fills the columns and leaves two kinds of order per field stale: a value-aware index,
 * and a byte-wise order used by exact queries. A query brings the order it needs up to date,
 * collects rows in fCurrentQueryResult and then publishes them in fQueryResults, which the result
 * getters and the grid display read. SetData marks both orders of the changed field stale.
 * Columns, deleted flags and orders are parallel vectors, so code that resizes one must keep the
 * others in step.
 */
#include "common/ldatabase_unit.h"

#include <algorithm>
#include <string_view>

#include "common/lmystringgrid_unit.h"
#include "common/ltrace_unit.h"
#include "platform/text_file.h"

namespace {

// Largest table accepted (fields x rows): a file with a wild header or millions of lines is refused
// instead of exhausting memory.
constexpr long long CONST_MAX_TABLE_CELLS = 4'000'000;

// Cuts a row line into at most nbField values; missing values stay empty, extra ones are dropped.
void SplitRow(std::string_view line, std::size_t nbField, std::vector<std::string_view>& values) {
  // The views point into line, which must outlive them. With nbField 3, "a;b" gives "a", "b" and
  // an empty value, while "a;b;c;d" gives "a", "b" and "c". After a trailing ';' start equals the
  // line's length, which substr accepts and answers with an empty view.
  values.assign(nbField, std::string_view());
  std::size_t field = 0;
  std::size_t start = 0;
  while (field < nbField) {
    const std::size_t sep = line.find(';', start);
    if (sep == std::string_view::npos) {
      values[field] = line.substr(start);
      break;
    }
    values[field++] = line.substr(start, sep - start);
    start = sep + 1;
  }
}

}  // namespace

int ComparePairsStringInt(const TPairOfStringInt* Item1, const TPairOfStringInt* Item2) {
  // Only Val1 is compared, so pairs with equal values but different numbers give 0. Both pointers
  // must be non-null.
  return SM.CompareStringsWithTypeDetection(Item1->Val1, Item2->Val1);
}

TMyDatabase::TMyDatabase(platform::TFiles& files, const std::string& aFileName) {
  if (platform::RegularFileExists(files, aFileName)) {
    fFileName = aFileName;
    fNbDeletedDatas = 0;
    LoadFromFile(files, aFileName);
  } else {
    // The table stays empty and FileName() answers an empty string, as fFileName is set only when
    // the file exists.
    M.Error("LDatabase_Unit:TMyDatabase.Create : bad filename", aFileName);
  }
}

// Empties all the parallel vectors together, so that no flag or order outlives the rows it
// describes. fFileName is kept: the error for an oversized table, raised after this call, still
// names the file.
void TMyDatabase::Clear() {
  fDatas.clear();
  fFieldNames.clear();
  fDeletedFlag.clear();
  fIndexes.clear();
  fNbDeletedDatas = 0;
  fQueryResults.clear();
  fCurrentQueryResult.clear();
  fIndexIsUpdated.clear();
  fExactOrders.clear();
  fExactOrderIsUpdated.clear();
}

void TMyDatabase::LoadFromFile(platform::TFiles& files, const std::string& aFileName) {
  if (!platform::RegularFileExists(files, aFileName)) return;
  fFileName = aFileName;
  std::vector<std::string> lines;
  if (!platform::LoadLines(files, aFileName, lines)) {
    M.Error("TMyDatabase.LoadFromFile: lecture impossible", aFileName);
    // The earlier table is dropped as well, because fFileName already names the new file and the
    // old rows would pass for its content.
    Clear();
    return;
  }
  LoadFromStringList(lines);
}

void TMyDatabase::LoadFromStringList(const std::vector<std::string>& aStringList) {
  Clear();
  if (aStringList.empty()) return;
  const int nbField = SM.FieldCount(aStringList[0], ';');
  const std::size_t nbRows = aStringList.size() - 1;
  // The product is computed in long long so that a wild header cannot overflow int and slip under
  // the limit. With 40 fields, 100,000 rows make exactly 4,000,000 cells and are accepted; one
  // more row is refused, and the table stays empty after the Clear above.
  if (static_cast<long long>(nbField) * static_cast<long long>(nbRows) > CONST_MAX_TABLE_CELLS) {
    M.Error("TMyDatabase.LoadFromStringList: table trop grande", fFileName);
    return;
  }
  fFieldNames.assign(static_cast<std::size_t>(nbField), std::string());
  FillFieldsNames(aStringList[0]);
  // Every vector gets its final size before the rows are read, so the loop below can assign by
  // position. The orders start stale and empty.
  fDeletedFlag.assign(nbRows, false);
  fDatas.assign(static_cast<std::size_t>(nbField), std::vector<std::string>(nbRows));
  fIndexIsUpdated.assign(static_cast<std::size_t>(nbField), false);
  fIndexes.assign(static_cast<std::size_t>(nbField), TIndexList());
  fExactOrders.assign(static_cast<std::size_t>(nbField), std::vector<int>());
  fExactOrderIsUpdated.assign(static_cast<std::size_t>(nbField), false);

  std::vector<std::string_view> values;
  for (std::size_t row = 0; row < nbRows; ++row) {
    SplitRow(aStringList[row + 1], static_cast<std::size_t>(nbField), values);
    for (std::size_t field = 0; field < values.size(); ++field) {
      const std::string_view v = values[field];
      // A line break inside a value is stored as backslash + "n".
      fDatas[field][row] = v.find("\\n") == std::string_view::npos ? std::string(v) : SM.SlashNToCR(v);
    }
  }
  // Column indexes are built when a query first needs them (IndexesCreate builds them all at once):
  // a document's line file is often loaded for one exact query that uses none of them.
}

void TMyDatabase::FillFieldsNames(const std::string& aNamesChain) {
  const int count = SM.FieldCount(aNamesChain, ';');
  // The list of names only grows here. A chain shorter than the table renames the first fields and
  // leaves the other names as they were.
  if (static_cast<int>(fFieldNames.size()) < count) fFieldNames.resize(static_cast<std::size_t>(count));
  std::size_t start = 0;
  for (int i = 0; i < count; ++i) {
    const std::size_t sep = aNamesChain.find(';', start);
    const std::size_t end = sep == std::string::npos ? aNamesChain.size() : sep;
    fFieldNames[static_cast<std::size_t>(i)] = aNamesChain.substr(start, end - start);
    start = end + 1;
  }
}

int TMyDatabase::DataFieldCount() const {
  return static_cast<int>(fFieldNames.size());
}

int TMyDatabase::DataCountWithDeleted() const {
  // All columns have the same length, so the first one gives the row count.
  return fDatas.empty() ? 0 : static_cast<int>(fDatas[0].size());
}

void TMyDatabase::SetData(int Field, int Pos, const std::string& Val) {
  // The field is checked against fDatas as well as the names, because FillFieldsNames can add
  // names that have no column.
  if (Field < 0 || Field >= DataFieldCount() || Field >= static_cast<int>(fDatas.size()) || Pos < 0 ||
      Pos >= DataCountWithDeleted()) {
    M.Error("TMyDatabase.SetData: Bad Field / pos : ", Field, Pos);
    return;
  }
  fDeletedFlag[static_cast<std::size_t>(Pos)] = false;
  fDatas[static_cast<std::size_t>(Field)][static_cast<std::size_t>(Pos)] = Val;
  // Both orders of this field depend on the changed value. They are only marked here and rebuilt
  // at the next query that needs them, so a series of changes costs one sort.
  fIndexIsUpdated[static_cast<std::size_t>(Field)] = false;
  fExactOrderIsUpdated[static_cast<std::size_t>(Field)] = false;
}

std::string TMyDatabase::DBGetString(int Fld, int Idx) const {
  if (fDatas.empty()) {
    M.Error("TMyDatabase.DBGetString: fDatas not assigned");
    return "";
  }
  if (Fld < 0 || Fld >= static_cast<int>(fDatas.size())) {
    M.Error("TMyDatabase.DBGetString: champ hors limites", Fld);
    return "";
  }
  const std::vector<std::string>& column = fDatas[static_cast<std::size_t>(Fld)];
  if (column.empty()) {
    M.Error("TMyDatabase.DBGetString: fDatas[" + std::to_string(Fld) + "] not assigned");
    return "";
  }
  if (Idx < 0 || Idx >= static_cast<int>(column.size())) {
    M.Error("TMyDatabase.DBGetString: index hors limites ", Idx);
    return "";
  }
  // A deleted row keeps its place in the column, so row numbers held elsewhere stay valid; its
  // value is withheld instead.
  if (fDeletedFlag[static_cast<std::size_t>(Idx)]) {
    M.Error("TMyDatabase.DBGetString:Trying to Get deleted Data at pos ", Idx);
    return "";
  }
  return column[static_cast<std::size_t>(Idx)];
}

bool TMyDatabase::IsDeleted(int Idx) const {
  if (fDeletedFlag.empty()) {
    M.Error("TMyDatabase.IsDeleted:trying to acces a non assigned dynamic array");
    return false;
  }
  if (Idx < 0 || Idx >= static_cast<int>(fDeletedFlag.size())) {
    M.Error("TMyDatabase.IsDeleted:Index " + std::to_string(Idx) + " en dehors des limites du dynamic array");
    return false;
  }
  return fDeletedFlag[static_cast<std::size_t>(Idx)];
}

int TMyDatabase::GetFieldPos(const std::string& aField) const {
  const auto it = std::find(fFieldNames.begin(), fFieldNames.end(), aField);
  if (it == fFieldNames.end()) {
    M.Error("TMyDatabase.GetFieldPos:impossible de trouver le champ " + aField);
    return -1;
  }
  return static_cast<int>(it - fFieldNames.begin());
}

bool TMyDatabase::FieldExist(const std::string& aField) const {
  return std::find(fFieldNames.begin(), fFieldNames.end(), aField) != fFieldNames.end();
}

void TMyDatabase::IndexesCreate() {
  M.Refresh();
  IndexEmptyAll();
  // IndexEmptyAll leaves the list of indexes with no slots, and IndexCreateField ignores a field
  // without one, so the slots have to be made first.
  fIndexes.resize(static_cast<std::size_t>(DataFieldCount()));
  fIndexIsUpdated.assign(static_cast<std::size_t>(DataFieldCount()), false);
  for (int field = 0; field < DataFieldCount(); ++field) IndexCreateField(field);
}

void TMyDatabase::IndexCreateField(int aField) {
  if (aField < 0 || aField >= static_cast<int>(fDatas.size()) ||
      aField >= static_cast<int>(fIndexes.size())) {
    return;
  }
  const std::vector<std::string>& column = fDatas[static_cast<std::size_t>(aField)];
  TIndexList list;
  list.reserve(column.size());
  for (std::size_t row = 0; row < column.size(); ++row) {
    // Deleted rows are left out, so a position in the index is not a row number; Val2 holds the
    // row. Entries are added in row order, and the stable sort below keeps that order among equal
    // values.
    if (fDeletedFlag[row]) continue;
    list.push_back(TIndexEntry{SM.MakeTypedValueKey(column[row]), static_cast<int>(row)});
  }
  // A column mixing kinds of values has no consistent order; a merge sort stays within the range
  // whatever the comparisons answer.
  std::stable_sort(list.begin(), list.end(), [](const TIndexEntry& a, const TIndexEntry& b) {
    return TStringManager::CompareTypedValueKeys(a.Key, b.Key) < 0;
  });
  fIndexes[static_cast<std::size_t>(aField)] = std::move(list);
  fIndexIsUpdated[static_cast<std::size_t>(aField)] = true;
}

void TMyDatabase::IndexEmptyAll() {
  fIndexes.clear();
  std::fill(fIndexIsUpdated.begin(), fIndexIsUpdated.end(), false);
}

const TIndexList* TMyDatabase::GetIndex(int aField) {
  if (aField < 0 || aField >= DataFieldCount() || aField >= static_cast<int>(fDatas.size())) {
    return nullptr;
  }
  // The sizes differ after IndexEmptyAll or when FillFieldsNames has added names. All indexes are
  // then marked stale and rebuilt one by one on demand. The returned pointer holds only until the
  // indexes are next emptied, resized or reloaded.
  if (fIndexes.size() != fFieldNames.size()) {
    fIndexes.resize(fFieldNames.size());
    fIndexIsUpdated.assign(fFieldNames.size(), false);
  }
  if (!fIndexIsUpdated[static_cast<std::size_t>(aField)]) IndexCreateField(aField);
  return &fIndexes[static_cast<std::size_t>(aField)];
}

TPairInteger TMyDatabase::DichotomicFind(const TIndexList* aList, const std::string& aVal, int Start,
                                         int Finish) const {
  TPairInteger result{-1, -1};
  const int count = aList ? static_cast<int>(aList->size()) : 0;
  // An empty or null list has a count of 0, so every range on it is reported as invalid. _Query
  // uses this on purpose, with the range 0 to -1, to report a search in a column without rows.
  if (Start < 0 || Start >= count || Finish < 0 || Finish >= count || Finish < Start) {
    M.Error("TMyDatabase.DichotomicFindFirst:Paire Start / Finish non valide : " + std::to_string(Start) +
            "," + std::to_string(Finish));
    return result;
  }
  if (!aList) {
    M.Error("TMyDatabase.DichotomicFindFirst:liste index non assignée");
    return result;
  }
  const TIndexList& list = *aList;
  const TTypedValueKey valKey = SM.MakeTypedValueKey(aVal);
  auto compareAt = [&](int pos) {
    return TStringManager::CompareKeysWithBeginsBy(valKey, list[static_cast<std::size_t>(pos)].Key);
  };
  int found = -1;
  while (true) {
    const int cps = compareAt(Start);
    const int cpf = compareAt(Finish);
    // Comparisons are taken from aVal's side: negative means it sorts before the entry, positive
    // after. A value before Start or after Finish cannot be in a consistently sorted range.
    if (cps < 0 || cpf > 0) return result;
    if (cps == 0) found = Start;
    if (cpf == 0) found = Finish;
    const int middle = Start + (Finish - Start) / 2;
    const int cpm = compareAt(middle);
    if (cpm == 0) found = middle;
    if (found != -1) break;
    // With two neighbours or a single entry left, all have been compared without a match. The
    // middle of two neighbours is Start itself, so without this exit the loop would go on forever.
    if (Finish - Start <= 1) return result;
    if (cpm < 0) {
      Finish = middle;
    } else {
      Start = middle;
    }
  }
  // The match found may lie anywhere in a run of matches, so it is widened both ways. Searching
  // texts "B", "D", "D", "F", "H" for "D" from 0 to 4 hits position 2 first, then widens to (1,
  // 2). The widening is bounded by the list, not by Start and Finish.
  int first = found;
  while (first - 1 >= 0 && compareAt(first - 1) == 0) --first;
  int last = found;
  while (last + 1 < count && compareAt(last + 1) == 0) ++last;
  return TPairInteger{first, last};
}

void TMyDatabase::QueryInit() {
  // Stale indexes are rebuilt by the query that needs them (GetIndex), so an exact query on a
  // freshly loaded document sorts nothing.
  fQueryResults.clear();
  fCurrentQueryResult.clear();
}

void TMyDatabase::Query(const std::string& aField, const std::string& aVal, TQueryMode Mode) {
  QueryInit();
  _Query(aField, aVal, Mode);
  // Published only once _Query has returned; a query that fails leaves the empty list made by
  // QueryInit, not the rows of an earlier one.
  fQueryResults = fCurrentQueryResult;
}

const std::vector<int>& TMyDatabase::ExactOrder(int aField) {
  // aField is not checked here: the caller must pass a field that has a column, as _Query does.
  std::vector<int>& order = fExactOrders[static_cast<std::size_t>(aField)];
  if (!fExactOrderIsUpdated[static_cast<std::size_t>(aField)]) {
    const std::vector<std::string>& column = fDatas[static_cast<std::size_t>(aField)];
    order.clear();
    for (std::size_t row = 0; row < column.size(); ++row) {
      if (!fDeletedFlag[row]) order.push_back(static_cast<int>(row));
    }
    std::sort(order.begin(), order.end(), [&column](int a, int b) {
      const std::string& va = column[static_cast<std::size_t>(a)];
      const std::string& vb = column[static_cast<std::size_t>(b)];
      // Equal values are ordered by row, which gives exact queries their rows in ascending order.
      // A column "b", "a", "b" yields the rows 1, 0, 2.
      return va != vb ? va < vb : a < b;
    });
    fExactOrderIsUpdated[static_cast<std::size_t>(aField)] = true;
  }
  return order;
}

void TMyDatabase::_Query(const std::string& aField, const std::string& aVal, TQueryMode Mode) {
  fCurrentQueryResult.clear();
  const int fieldPos = GetFieldPos(aField);
  if (fieldPos == -1 || fieldPos >= static_cast<int>(fDatas.size())) return;

  if (Mode == qmExact) {
    const std::vector<int>& order = ExactOrder(fieldPos);
    if (order.empty()) {
      // Searching a column without rows is reported as the binary search's invalid range.
      DichotomicFind(GetIndex(fieldPos), aVal, 0, -1);
      return;
    }
    // Every row holding exactly that text, in row order. (A search by the value-aware order could
    // miss it: "1" would be lost among "1", "2", "10", where "10" also begins with "1".)
    const std::vector<std::string>& column = fDatas[static_cast<std::size_t>(fieldPos)];
    // This comparison must be the same byte-wise order as the sort in ExactOrder. With the rows 1,
    // 0, 2 holding "a", "b", "b", a search for "b" skips row 1, and the loop below collects 0 and
    // 2.
    auto lower = std::lower_bound(order.begin(), order.end(), aVal, [&column](int row, const std::string& v) {
      return column[static_cast<std::size_t>(row)] < v;
    });
    for (auto it = lower; it != order.end() && column[static_cast<std::size_t>(*it)] == aVal; ++it) {
      fCurrentQueryResult.push_back(*it);
    }
    return;
  }

  const TIndexList* index = GetIndex(fieldPos);
  if (!index) return;
  const TIndexList& goodIndex = *index;
  switch (Mode) {
    case qmBeginsBy: {
      if (goodIndex.empty()) {
        DichotomicFind(index, aVal, 0, -1);
        return;
      }
      // Every entry that matches, in index order: in a column mixing kinds the matching entries
      // need not stand next to each other.
      const TTypedValueKey valKey = SM.MakeTypedValueKey(aVal);
      for (const TIndexEntry& entry : goodIndex) {
        if (TStringManager::CompareKeysWithBeginsBy(valKey, entry.Key) == 0) {
          fCurrentQueryResult.push_back(entry.Val2);
        }
      }
      break;
    }
    case qmRegExp:
    case qmContains: {
      // aVal is not escaped, so it remains an expression: "A.C" becomes "^.*A.C.*$", where the dot
      // also accepts "ABC".
      const std::string expression = Mode == qmRegExp ? aVal : "^.*" + aVal + ".*$";
      for (const TIndexEntry& entry : goodIndex) {
        if (SM.RegexMatch(expression, entry.Val1())) fCurrentQueryResult.push_back(entry.Val2);
      }
      break;
    }
    case qmIsContained:
      for (const TIndexEntry& entry : goodIndex) {
        // The roles are swapped: each value of the column becomes the expression and aVal the text
        // it is tried on. A value "12" is thus selected for the searched text "A-123".
        if (SM.RegexMatch("^.*" + entry.Val1() + ".*$", aVal)) fCurrentQueryResult.push_back(entry.Val2);
      }
      break;
    case qmSimilarity: {
      // Highest score first; among equal scores the entry met later in the index comes first.
      std::vector<TPairOfRealInt> scored;
      scored.reserve(goodIndex.size());
      // Walking the index backwards is what puts later entries first among equal scores, as the
      // stable sort keeps the order of insertion. Scores 5, 9, 5 at positions 0, 1, 2 come out as
      // positions 1, 2, 0.
      for (auto it = goodIndex.rbegin(); it != goodIndex.rend(); ++it) {
        TPairOfRealInt pair;
        pair.Val1 = SM.Distance(aVal, it->Val1());
        pair.Val2 = it->Val2;
        scored.push_back(pair);
      }
      std::stable_sort(scored.begin(), scored.end(),
                       [](const TPairOfRealInt& a, const TPairOfRealInt& b) { return a.Val1 > b.Val1; });
      for (const TPairOfRealInt& pair : scored) fCurrentQueryResult.push_back(pair.Val2);
      break;
    }
    case qmExact:
      break;
  }
}

void TMyDatabase::QueryAll(int Index) {
  QueryInit();
  // An Index outside the fields, like the default -1, gives a null index and falls through to file
  // order, without a report and without sorting anything.
  const TIndexList* index = Index >= 0 && Index < DataFieldCount() ? GetIndex(Index) : nullptr;
  if (index) {
    for (const TIndexEntry& entry : *index) fCurrentQueryResult.push_back(entry.Val2);
  } else if (DataFieldCount() > 0 && DataCountWithDeleted() > 0) {
    for (int row = 0; row < DataCountWithDeleted(); ++row) {
      if (!fDeletedFlag[static_cast<std::size_t>(row)]) fCurrentQueryResult.push_back(row);
    }
  } else {
    M.Mess("TMyDatabase.QueryAll: Requete sur base vide");
  }
  fQueryResults = fCurrentQueryResult;
}

int TMyDatabase::QueryGetResultCount() const {
  return static_cast<int>(fQueryResults.size());
}

std::string TMyDatabase::QueryGetResultString(const std::string& aField, int aPos) const {
  // FieldExist is asked first because GetFieldPos reports an unknown name as an error; here it
  // should give just the warning below.
  const int fieldPos = FieldExist(aField) ? GetFieldPos(aField) : -1;
  if (!fQueryResults.empty() && aPos >= 0 && aPos < QueryGetResultCount() && !aField.empty() &&
      fieldPos != -1) {
    return DBGetString(fieldPos, fQueryResults[static_cast<std::size_t>(aPos)]);
  }
  M.Warning("TMyDatabase.GetQueryResultString: impossible de trouver " + aField + " position ", aPos);
  return "";
}

void TMyDatabase::ShowQueryResults(TMyStringGrid& aStrGrd, std::string aFields, bool DisplayTitles) {
  // aFields is taken by value so that it can be replaced here by the full list of names.
  if (aFields.empty()) aFields = SM.StringListToFields(fFieldNames, ';');
  const int nbFields = SM.FieldCount(aFields, ';');
  aStrGrd.Clear();
  const int fixedCols = aStrGrd.GetFixedCols();
  const int fixedRows = aStrGrd.GetFixedRows();
  aStrGrd.SetColCount(fixedCols + nbFields);
  // At least one data row is kept under the fixed rows, even when the query gave no result.
  aStrGrd.SetRowCount(fixedRows + std::max(QueryGetResultCount(), 1));
  if (DisplayTitles) aStrGrd.SetTitles(aFields);
  for (int r = 0; r < QueryGetResultCount(); ++r) {
    const int row = fQueryResults[static_cast<std::size_t>(r)];
    for (int c = fixedCols; c < aStrGrd.GetColCount(); ++c) {
      // GetField counts from 1, hence the + 1: with one fixed column, grid column 1 shows the
      // first field of aFields. The name is looked up for each cell, so an unknown one is reported
      // once per result row and its cells are left unset.
      const int fieldPos = GetFieldPos(SM.GetField(aFields, c - fixedCols + 1, ';'));
      if (fieldPos != -1) aStrGrd.SetAuthorityCell(c, r + fixedRows, DBGetString(fieldPos, row));
    }
  }
}
