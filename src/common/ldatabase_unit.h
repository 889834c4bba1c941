#pragma once
#include <string>
#include <vector>

#include "common/lstring_manager_unit.h"
#include "common/ltypes_unit.h"

class TMyStringGrid;

// How a query selects the rows of one column.
enum TQueryMode {
  qmExact,        // value equal to the searched text (case-sensitive)
  qmBeginsBy,     // value beginning with the searched text, or with which the searched text begins
  qmRegExp,       // value in which the searched expression finds a match
  qmSimilarity,   // every row, most similar value first
  qmContains,     // value containing a match of the searched expression
  qmIsContained,  // value (taken as an expression) found inside the searched text
};

// One entry of a column index: the value, its row and its precomputed value-aware sort key.
struct TIndexEntry {
  TTypedValueKey Key;
  int Val2 = 0;
  const std::string& Val1() const { return Key.Text; }
};
using TIndexList = std::vector<TIndexEntry>;

// Value-aware order of two index pairs (numbers by value, dates by date, document codes by number,
// other texts byte-wise): negative, 0 or positive.
int ComparePairsStringInt(const TPairOfStringInt* Item1, const TPairOfStringInt* Item2);

// A ';'-separated table file (header of field names, one row per line) loaded whole into memory,
// with one value-sorted index per column. Queries select rows of one column; the result is a list of
// row numbers read back with QueryGetResultString. Read-only: nothing is written back to the file.
// Every failure is reported through the messenger M and answered with an empty or neutral result.
class TMyDatabase {
 public:
  // An empty table (no field, no row).
  TMyDatabase() = default;
  // Loads the file; a missing file is reported and gives an empty table.
  explicit TMyDatabase(const std::string& aFileName);
  virtual ~TMyDatabase() = default;
  TMyDatabase(const TMyDatabase&) = delete;
  TMyDatabase& operator=(const TMyDatabase&) = delete;

  // Replaces the table with the file's content; a missing file changes nothing.
  void LoadFromFile(const std::string& aFileName);
  // Replaces the table with the lines: line 0 is the header, each further line a row.
  void LoadFromStringList(const std::vector<std::string>& theStringList);
  void FillFieldsNames(const std::string& theNamesChain);

  int DataFieldCount() const;
  int DataCountWithDeleted() const;
  void SetData(int Field, int Pos, const std::string& Val);
  std::string DBGetString(int Fld, int Idx) const;
  bool IsDeleted(int Idx) const;
  // Index of the field of exactly that name (case-sensitive); -1, reported, when none.
  int GetFieldPos(const std::string& theField) const;
  bool FieldExist(const std::string& theField) const;
  const std::vector<std::string>& FieldNames() const { return fFieldNames; }
  const std::string& FileName() const { return fFileName; }

  void IndexesCreate();
  void IndexCreateField(int theField);
  void IndexEmptyAll();
  // The run of index entries between Start and Finish that begin-by match theVal, as (first, last)
  // positions; (-1, -1) when none or when the range is invalid (reported).
  TPairInteger DichotomicFind(const TIndexList* theList, const std::string& theVal, int Start,
                              int Finish) const;
  // The index of a field (null outside the fields); brought up to date first.
  const TIndexList* GetIndex(int theField);

  void QueryInit();
  void Query(const std::string& theField, const std::string& theVal, TQueryMode Mode);
  // Every row not flagged deleted: in file order, or in the order of field Index's index.
  void QueryAll(int Index = -1);
  int QueryGetResultCount() const;
  std::string QueryGetResultString(const std::string& theField, int thePos) const;
  const std::vector<int>& QueryResults() const { return fQueryResults; }
  // Shows the result rows in the grid, one column per field of theFields (';'-separated; all fields
  // when empty), with the field names as titles when DisplayTitles.
  void ShowQueryResults(TMyStringGrid& theStrGrd, std::string theFields, bool DisplayTitles);

 private:
  void _Query(const std::string& theField, const std::string& theVal, TQueryMode Mode);
  void Clear();
  // Rows of the field whose value is exactly theVal, in row order (built on first exact query).
  const std::vector<int>& ExactOrder(int theField);

  std::vector<std::vector<std::string>> fDatas;  // [field][row]
  std::vector<std::string> fFieldNames;
  std::vector<bool> fDeletedFlag;
  std::vector<TIndexList> fIndexes;
  int fNbDeletedDatas = 0;
  std::string fFileName;
  std::vector<int> fQueryResults;
  std::vector<int> fCurrentQueryResult;
  std::vector<bool> fIndexIsUpdated;
  // Per field, the rows not flagged deleted ordered byte-wise by value (empty and stale until needed).
  std::vector<std::vector<int>> fExactOrders;
  std::vector<bool> fExactOrderIsUpdated;
};
