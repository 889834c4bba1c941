#pragma once
#include <string>
#include <vector>

#include "common/lstring_manager_unit.h"
#include "common/ltypes_unit.h"

namespace platform {
class TFiles;
}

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
// with one value-sorted index per column, built when a query first needs it. Read-only: nothing is
// ever written back to the file.
//
// Query protocol: Query (or QueryAll) replaces the previous result with the list of the rows it
// selects; QueryGetResultCount and QueryGetResultString(field, position) read that list back, until
// the next query. QueryInit only empties the list.
//
// Every failure is reported through the messenger M (an error, unless said otherwise) and answered with
// an empty or neutral result; nothing throws.
class TMyDatabase {
 public:
  // An empty table (no field, no row).
  TMyDatabase() = default;
  // Loads the file, read through files; a missing file is reported and gives an empty table.
  TMyDatabase(platform::TFiles& files, const std::string& aFileName);
  virtual ~TMyDatabase() = default;
  TMyDatabase(const TMyDatabase&) = delete;
  TMyDatabase& operator=(const TMyDatabase&) = delete;

  // Replaces the table, its indexes and the query result with the file's content; a missing file
  // changes nothing and is not reported; a file that cannot be read is reported and empties the table.
  void LoadFromFile(platform::TFiles& files, const std::string& aFileName);
  // Replaces the table, its indexes and the query result with the lines: line 0 is the header, each
  // further line a row (missing values empty, extra ones dropped, backslash + "n" read as a line break).
  // A table of more than four million cells is reported and left empty.
  void LoadFromStringList(const std::vector<std::string>& aStringList);
  // Renames the fields from a ';' list of names; values are untouched. Names beyond the table's fields
  // are added without values: a read of them gives "" with a report.
  void FillFieldsNames(const std::string& aNamesChain);

  // Fields (named), and rows, deleted ones included.
  int DataFieldCount() const;
  int DataCountWithDeleted() const;
  // Changes one value (the row counts as not deleted from then on) and marks that field's indexes out
  // of date; outside the table it is reported and changes nothing.
  void SetData(int Field, int Pos, const std::string& Val);
  // One value; "" when outside the table or deleted (reported).
  std::string DBGetString(int Fld, int Idx) const;
  // False, reported, outside the rows.
  bool IsDeleted(int Idx) const;
  // Index of the field of exactly that name (case-sensitive); -1, reported, when none.
  int GetFieldPos(const std::string& aField) const;
  // The same test, without a report.
  bool FieldExist(const std::string& aField) const;
  const std::vector<std::string>& FieldNames() const { return fFieldNames; }
  const std::string& FileName() const { return fFileName; }

  // Builds the index of every field now (instead of at the first query that needs it).
  void IndexesCreate();
  // Builds the index of one field; outside the fields it does nothing.
  void IndexCreateField(int aField);
  // Drops every index; each is rebuilt when next needed.
  void IndexEmptyAll();
  // The run of index entries between Start and Finish that begin-by match aVal, as (first, last)
  // positions; (-1, -1) when none or when the range is invalid (reported).
  TPairInteger DichotomicFind(const TIndexList* aList, const std::string& aVal, int Start, int Finish) const;
  // The index of a field (null outside the fields); brought up to date first.
  const TIndexList* GetIndex(int aField);

  // Empties the query result.
  void QueryInit();
  // Replaces the query result with the rows not deleted whose value in aField matches aVal by Mode:
  // qmExact in row order, the other modes in the field's index order (qmSimilarity: most similar
  // first). An unknown field is reported and gives no row; so does a field of a table without rows.
  void Query(const std::string& aField, const std::string& aVal, TQueryMode Mode);
  // Replaces the query result with every row not deleted: in file order, or in the order of field
  // Index's index. A table without fields or rows gives no row, with a message (not an error).
  void QueryAll(int Index = -1);
  // Rows of the query result; QueryResults gives their row numbers.
  int QueryGetResultCount() const;
  // The value of aField in the aPos-th row of the query result; "" with a warning when the field
  // is unknown or the position outside the result.
  std::string QueryGetResultString(const std::string& aField, int aPos) const;
  const std::vector<int>& QueryResults() const { return fQueryResults; }
  // Empties the grid and shows the result rows in it, one column per field of aFields (';'-separated;
  // all fields when empty; an unknown name gives an empty column, reported), with the field names as
  // titles when DisplayTitles. The grid keeps at least one data row.
  void ShowQueryResults(TMyStringGrid& aStrGrd, std::string aFields, bool DisplayTitles);

 private:
  void _Query(const std::string& aField, const std::string& aVal, TQueryMode Mode);
  void Clear();
  // Rows of the field whose value is exactly aVal, in row order (built on first exact query).
  const std::vector<int>& ExactOrder(int aField);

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
