/*
 * Loads small tables, from files or from lists of lines, and checks what TMyDatabase returns for
 * reads, sorted listings and the query modes. The first line gives the field names and the others
 * become rows; a query leaves row numbers as the last result, which the result getters then read
 * by position. A sorted listing goes through an index on the field, and edits must keep that index
 * current. Bad input is expected to give empty results and a trace line instead of an exception,
 * so many tests check the trace as well as the values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/ldatabase_unit.h"
#include "common/lmystringgrid_unit.h"
#include "common/ltrace_unit.h"
#include "platform/string_grid.h"
#include "support/trace_scratch_test.h"

namespace {

namespace fs = std::filesystem;

// A temp folder for table files, and the trace lines the messenger writes during the test.
class LDatabaseTest : public TTraceScratchTest {
 protected:
  // The trace belongs to a global form and grows during a test. Clear it before a call whose own
  // lines are to be checked, or an earlier line could satisfy the check.
  void ClearTrace() { Trace_Form->Trace_Memo.Clear(); }

  // The values of one field over the last result, in result order.
  static std::vector<std::string> Column(const TMyDatabase& db, const std::string& field) {
    std::vector<std::string> values;
    for (int i = 0; i < db.QueryGetResultCount(); ++i) values.push_back(db.QueryGetResultString(field, i));
    return values;
  }
  // A one-column table "code" with the given values.
  TMyDatabase& Codes(const std::vector<std::string>& values) {
    // The first line is the header, so value i becomes row i. Each call reloads the same fDb:
    // references returned earlier then see the new values, and earlier results no longer apply.
    std::vector<std::string> lines = {"code"};
    lines.insert(lines.end(), values.begin(), values.end());
    fDb.LoadFromStringList(lines);
    return fDb;
  }

  TMyDatabase fDb;
};

TEST_F(LDatabaseTest, LoadsEveryLineBreakStyle) {
  const struct {
    const char* name;
    const char* content;
  } cases[] = {
      {"crlf", "code;designation\r\nA1;Doliprane\r\nB2;Smecta\r\n"},
      {"lf", "code;designation\nA1;Doliprane\nB2;Smecta\n"},
      {"cr", "code;designation\rA1;Doliprane\rB2;Smecta\r"},
      {"no final line end", "code;designation\nA1;Doliprane\r\nB2;Smecta"},
  };
  for (const auto& c : cases) {
    TMyDatabase db(fFiles, WriteFile("t.db", c.content));
    ASSERT_EQ(db.DataFieldCount(), 2) << c.name;
    EXPECT_EQ(db.FieldNames(), (std::vector<std::string>{"code", "designation"})) << c.name;
    ASSERT_EQ(db.DataCountWithDeleted(), 2) << c.name;
    EXPECT_EQ(db.DBGetString(1, 0), "Doliprane") << c.name;
    EXPECT_EQ(db.DBGetString(1, 1), "Smecta") << c.name;
  }
  EXPECT_TRUE(Trace().empty());
}

TEST_F(LDatabaseTest, RowsShorterOrLongerThanHeaderAndLineBreaksInValues) {
  // The doubled backslash puts the two characters \n in the file, not a line break; loading turns
  // them into CR LF inside the value. Short rows are filled with empty values, values past the
  // third field are dropped, and the empty line counts as a row.
  TMyDatabase db(fFiles, WriteFile("t.db", "a;b;c\nx\n1;2;3;4;5\n\nlong\\nvalue;;z\n"));
  ASSERT_EQ(db.DataCountWithDeleted(), 4);
  const std::vector<std::vector<std::string>> expected = {
      {"x", "", ""}, {"1", "2", "3"}, {"", "", ""}, {"long\r\nvalue", "", "z"}};
  for (int row = 0; row < 4; ++row)
    for (int field = 0; field < 3; ++field)
      EXPECT_EQ(db.DBGetString(field, row), expected[row][field]) << "row " << row << " field " << field;
  EXPECT_TRUE(Trace().empty());
}

TEST_F(LDatabaseTest, HeaderOnlyTableHasFieldsAndNoRows) {
  TMyDatabase db(fFiles, WriteFile("t.db", "code;designation;quantite;prix_unit;total_ligne\r\n"));
  EXPECT_EQ(db.DataFieldCount(), 5);
  EXPECT_EQ(db.DataCountWithDeleted(), 0);
  db.QueryAll();
  EXPECT_EQ(db.QueryGetResultCount(), 0);
  EXPECT_EQ(Trace(), std::vector<std::string>{"TMyDatabase.QueryAll: Requete sur base vide"});
  ClearTrace();
  db.Query("code", "3400930", qmExact);
  EXPECT_EQ(db.QueryGetResultCount(), 0);
  // The searched range runs from 0 to the row count minus one, so a table without rows gives the
  // pair 0,-1, which is reported and finds nothing.
  EXPECT_TRUE(Traced("TMyDatabase.DichotomicFindFirst:Paire Start / Finish non valide : 0,-1"));
}

TEST_F(LDatabaseTest, MissingFileGivesEmptyTableThatFindsNothing) {
  const std::string path = (fFolder / "absent.db").string();
  TMyDatabase db(fFiles, path);
  // One error report takes three trace lines: an empty one, the banner and the message. Comparing
  // the whole trace also proves that nothing else was reported.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"", "----------ERROR----------",
                                               "LDatabase_Unit:TMyDatabase.Create : bad filename " + path}));
  EXPECT_EQ(db.DataFieldCount(), 0);
  EXPECT_EQ(db.DataCountWithDeleted(), 0);
  ClearTrace();
  db.Query("code", "x", qmExact);
  EXPECT_EQ(db.QueryGetResultCount(), 0);
  // Without a header no field can be resolved, so the query stops at the field name and never
  // reaches a search.
  EXPECT_TRUE(Traced("TMyDatabase.GetFieldPos:impossible de trouver le champ code"));
  db.QueryAll();
  EXPECT_EQ(db.QueryGetResultCount(), 0);
  EXPECT_EQ(db.QueryGetResultString("code", 0), "");
}

TEST_F(LDatabaseTest, ExactFindsOnlyTheEqualValueAndBeginsByFindsPrefixes) {
  TMyDatabase& db = Codes({"FA123", "XX", "FA12", "FA1", "FA12"});
  db.Query("code", "FA12", qmExact);
  // Rows 2 and 4 hold equal values and both must be returned; the longer FA123 and the shorter FA1
  // must not.
  EXPECT_EQ(db.QueryResults(), (std::vector<int>{2, 4}));
  db.Query("code", "FA12", qmBeginsBy);
  std::vector<int> rows = db.QueryResults();
  // The order of begins-by results is not what is tested here, so the row numbers are sorted
  // before comparing.
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<int>{0, 2, 3, 4}));
  db.Query("code", "FA2", qmExact);
  EXPECT_EQ(db.QueryGetResultCount(), 0);
  db.Query("code", "fa12", qmExact);
  EXPECT_EQ(db.QueryGetResultCount(), 0);
  EXPECT_TRUE(Trace().empty());
}

// A value sorted among numbers that begin with it ("1" among "2" and "10", a CIP7 among CIP13 codes) must
// still be found by an exact query: the look-alike invoice check counts on it.
TEST_F(LDatabaseTest, ExactFindsValuesHiddenAmongNumbersThatBeginWithThem) {
  // Numbers sort by value, so 2 lands between 1 and 10, and 3400940 between 3400930 and
  // 3400930000123. Values sharing a prefix are then not neighbours, and a search steered by
  // prefixes can pass the wanted one. In the last case the values are equal or close as numbers,
  // yet only the identical text may match.
  const struct {
    std::vector<std::string> values;
    std::string searched;
    std::vector<int> rows;
  } cases[] = {
      {{"1", "2", "10"}, "1", {0}},
      {{"3400930000123", "3400940", "3400930"}, "3400930", {2}},
      {{"5a", "10", "9", "1", "100"}, "10", {1}},
      {{"1,5", "1.5", "1,50"}, "1.5", {1}},
  };
  for (const auto& c : cases) {
    TMyDatabase& db = Codes(c.values);
    db.Query("code", c.searched, qmExact);
    EXPECT_EQ(db.QueryResults(), c.rows) << "searched " << c.searched;
    db.Query("code", c.searched, qmBeginsBy);
    // Only the presence of the exact rows is required: a begins-by query may return further rows,
    // and those are left open here.
    for (int row : c.rows) {
      EXPECT_NE(std::find(db.QueryResults().begin(), db.QueryResults().end(), row), db.QueryResults().end())
          << "begins-by " << c.searched;
    }
  }
}

TEST_F(LDatabaseTest, IndexSortsByValueKind) {
  // Numbers go by value and before texts; texts go by character code, so "B" precedes "a". Dates
  // go by time, which puts 31/01/2020 before 01/02/2020. Invoice codes compare as text, so FA10000
  // comes before FA2. A comma is read as the decimal sign.
  const struct {
    const char* name;
    std::vector<std::string> values;
    std::vector<std::string> sorted;
  } cases[] = {
      {"numbers and texts",
       {"10", "B", "2", "a", "9", "FA10000", "FA9999"},
       {"2", "9", "10", "B", "FA10000", "FA9999", "a"}},
      {"dates", {"31/01/2020", "01/02/2020", "15/01/2019"}, {"15/01/2019", "31/01/2020", "01/02/2020"}},
      {"invoice codes", {"FA12345", "FA9999", "FA10000", "FA2"}, {"FA10000", "FA12345", "FA2", "FA9999"}},
      {"reals", {"1,5", "-2", "0,25", "10"}, {"-2", "0,25", "1,5", "10"}},
  };
  for (const auto& c : cases) {
    TMyDatabase& db = Codes(c.values);
    // With a field number the rows come in that field's index order; without one they keep file
    // order, which shows that sorting the index does not move the rows themselves.
    db.QueryAll(0);
    EXPECT_EQ(Column(db, "code"), c.sorted) << c.name;
    db.QueryAll();  // file order
    EXPECT_EQ(Column(db, "code"), c.values) << c.name;
  }
}

TEST_F(LDatabaseTest, MixedColumnSortsSafely) {
  // Mixed kinds have no consistent order; sorting them must stay in bounds and keep every row once.
  std::mt19937 random(7);
  const std::vector<std::string> pool = {"1",       "10",       "1x",         "2", "-3",  "0,5",
                                         "FA12345", "FA012345", "31/12/2020", "",  "abc", "9",
                                         "AV123",   "DE1234",   "1.25",       "20"};
  std::vector<std::string> values;
  // The generator has a fixed seed, so a failure can be repeated. Drawing 3000 values from 16
  // gives many duplicates next to the mixed kinds.
  for (int i = 0; i < 3000; ++i) values.push_back(pool[random() % pool.size()]);
  TMyDatabase& db = Codes(values);
  db.QueryAll(0);
  std::vector<int> rows = db.QueryResults();
  std::sort(rows.begin(), rows.end());
  ASSERT_EQ(rows.size(), values.size());
  // After sorting, position i must hold row i: a lost row would shift the numbers up and a
  // repeated one would shift them down.
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) ASSERT_EQ(rows[i], i);
}

TEST_F(LDatabaseTest, RegularExpressionModes) {
  TMyDatabase& db = Codes({"DOLIPRANE 500", "SMECTA", "DOLI", "3400930"});
  db.Query("code", "^DOLI", qmRegExp);
  std::vector<int> rows = db.QueryResults();
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<int>{0, 2}));
  db.Query("code", "^FRANCE$", qmRegExp);
  EXPECT_EQ(db.QueryGetResultCount(), 0);
  // The two modes look in opposite directions. "CT" is searched inside each value and occurs in
  // SMECTA; for qmIsContained the value must occur inside the searched text, so DOLI matches
  // "DOLIPRANE 1000" but "DOLIPRANE 500" does not.
  db.Query("code", "CT", qmContains);
  EXPECT_EQ(db.QueryResults(), std::vector<int>{1});
  db.Query("code", "DOLIPRANE 1000", qmIsContained);
  EXPECT_EQ(db.QueryResults(), std::vector<int>{2});
}

TEST_F(LDatabaseTest, SimilarityReturnsEveryRowBestFirst) {
  TMyDatabase& db = Codes({"SMECTA", "DOLIPRANE", "DOLIPRANX", "ZZZ"});
  // Similarity ranks and does not filter, so even ZZZ is in the result, at the end. A caller that
  // wants close matches only has to cut the list itself.
  db.Query("code", "DOLIPRANE", qmSimilarity);
  ASSERT_EQ(db.QueryGetResultCount(), 4);
  EXPECT_EQ(db.QueryGetResultString("code", 0), "DOLIPRANE");
  EXPECT_EQ(db.QueryGetResultString("code", 1), "DOLIPRANX");
  EXPECT_EQ(db.QueryGetResultString("code", 3), "ZZZ");
  // Equal scores: the entry met later in the index comes first.
  TMyDatabase& same = Codes({"AB", "AC"});
  // AB and AC each differ from AZ in one letter and score the same. AC comes later in the index,
  // so its row 1 is listed first.
  same.Query("code", "AZ", qmSimilarity);
  EXPECT_EQ(same.QueryResults(), (std::vector<int>{1, 0}));
}

TEST_F(LDatabaseTest, FieldNamesAreCaseSensitive) {
  TMyDatabase& db = Codes({"x"});
  EXPECT_EQ(db.GetFieldPos("code"), 0);
  EXPECT_TRUE(db.FieldExist("code"));
  // FieldExist can be used to test for an optional field because a miss writes nothing; the same
  // miss through GetFieldPos returns -1 and adds a trace line.
  EXPECT_FALSE(db.FieldExist("Code"));
  EXPECT_TRUE(Trace().empty());
  EXPECT_EQ(db.GetFieldPos("Code"), -1);
  EXPECT_TRUE(Traced("TMyDatabase.GetFieldPos:impossible de trouver le champ Code"));
}

TEST_F(LDatabaseTest, BadAccessesAreReportedWithEmptyResults) {
  TMyDatabase& db = Codes({"a", "b"});
  db.QueryAll();
  // With two rows the valid positions are 0 and 1, so the value 2 tests the first one outside.
  // Each call must return normally and name the rejected position or field in its trace line.
  const struct {
    const char* name;
    std::function<void()> call;
    std::string line;
  } cases[] = {
      {"result position = count", [&] { EXPECT_EQ(db.QueryGetResultString("code", 2), ""); },
       "TMyDatabase.GetQueryResultString: impossible de trouver code position  2"},
      {"unknown result field", [&] { EXPECT_EQ(db.QueryGetResultString("nom", 0), ""); },
       "TMyDatabase.GetQueryResultString: impossible de trouver nom position  0"},
      {"row outside", [&] { EXPECT_EQ(db.DBGetString(0, 5), ""); },
       "TMyDatabase.DBGetString: index hors limites  5"},
      {"field outside", [&] { EXPECT_EQ(db.DBGetString(3, 0), ""); },
       "TMyDatabase.DBGetString: champ hors limites 3"},
      {"IsDeleted outside", [&] { EXPECT_FALSE(db.IsDeleted(2)); },
       "TMyDatabase.IsDeleted:Index 2 en dehors des limites du dynamic array"},
      {"SetData outside", [&] { db.SetData(0, 2, "z"); }, "TMyDatabase.SetData: Bad Field / pos :  0 2"},
      {"null index list", [&] { db.DichotomicFind(nullptr, "a", 0, 0); },
       "TMyDatabase.DichotomicFindFirst:Paire Start / Finish non valide : 0,0"},
  };
  for (const auto& c : cases) {
    ClearTrace();
    c.call();
    EXPECT_TRUE(Traced(c.line)) << c.name;
  }
  // A table never loaded has no data at all, while the one below has a field but no rows. The two
  // states are told apart and give different messages.
  TMyDatabase empty;
  ClearTrace();
  EXPECT_EQ(empty.DBGetString(0, 0), "");
  EXPECT_FALSE(empty.IsDeleted(0));
  EXPECT_TRUE(Traced("TMyDatabase.DBGetString: fDatas not assigned"));
  EXPECT_TRUE(Traced("TMyDatabase.IsDeleted:trying to acces a non assigned dynamic array"));
  TMyDatabase& noRows = Codes({});
  ClearTrace();
  EXPECT_EQ(noRows.DBGetString(0, 0), "");
  EXPECT_TRUE(Traced("TMyDatabase.DBGetString: fDatas[0] not assigned"));
}

TEST_F(LDatabaseTest, SetDataRefreshesTheIndexOfItsField) {
  TMyDatabase& db = Codes({"3", "1", "2"});
  db.QueryAll(0);
  // Values 1, 2 and 3 are in rows 1, 2 and 0. This first listing also puts the index in use before
  // the edit, so a stale one would show below.
  EXPECT_EQ(db.QueryResults(), (std::vector<int>{1, 2, 0}));
  db.SetData(0, 0, "0");
  db.QueryAll(0);
  EXPECT_EQ(db.QueryResults(), (std::vector<int>{0, 1, 2}));
  db.Query("code", "0", qmExact);
  EXPECT_EQ(db.QueryResults(), std::vector<int>{0});
  // The replaced value must be gone from the index too, or the query would return row 0, which now
  // holds "0".
  db.Query("code", "3", qmExact);
  EXPECT_EQ(db.QueryGetResultCount(), 0);
}

TEST_F(LDatabaseTest, DichotomicFindReturnsTheMatchingRun) {
  TMyDatabase& db = Codes({"FA123", "FB1", "FA1", "FA12", "EZ", "FA2"});
  const TIndexList* index = db.GetIndex(0);
  ASSERT_NE(index, nullptr);
  // Both ends of the searched range are inclusive, and so are those of the returned run.
  const int last = static_cast<int>(index->size()) - 1;
  // A value matches when either text begins with the other: FA1 is a prefix of FA12, and FA12 of
  // FA123. The run is thus wider than equality, and a caller that needs the exact value must still
  // compare.
  const TPairInteger run = db.DichotomicFind(index, "FA12", 0, last);
  ASSERT_NE(run.Val1, -1);
  std::vector<std::string> found;
  for (int i = run.Val1; i <= run.Val2; ++i) found.push_back((*index)[i].Val1());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"FA1", "FA12", "FA123"}));
  const TPairInteger none = db.DichotomicFind(index, "FA3", 0, last);
  EXPECT_EQ(none.Val1, -1);
  EXPECT_EQ(none.Val2, -1);
  EXPECT_TRUE(Trace().empty());
}

TEST_F(LDatabaseTest, HostileFilesNeverCrash) {
  std::string binary;
  // 37 is odd, so the products modulo 256 go through all 256 byte values, among them zero bytes,
  // separators and line ends at irregular places.
  for (int i = 0; i < 5000; ++i) binary.push_back(static_cast<char>(i * 37 % 256));
  const std::string hugeLine = "a;b\n" + std::string(2'000'000, 'x') + ";" + std::string(1'000, ';') + "\n";
  const std::string manySeparators = std::string(100'000, ';') + "\n" + std::string(100'000, '\n');
  for (const std::string& content :
       {binary, hugeLine, manySeparators, std::string(), std::string("\n\n\n")}) {
    TMyDatabase db(fFiles, WriteFile("t.db", content));
    db.QueryAll();
    db.QueryAll(0);
    // A table without fields has no first name, and reading element 0 of an empty list would be
    // undefined.
    if (db.DataFieldCount() > 0) {
      db.Query(db.FieldNames()[0], "x", qmExact);
      // An unclosed group is not a valid expression; the query has to absorb that error and not
      // let it escape.
      db.Query(db.FieldNames()[0], "(", qmRegExp);
      for (int i = 0; i < std::min(db.QueryGetResultCount(), 3); ++i)
        db.QueryGetResultString(db.FieldNames()[0], i);
    }
  }
  TMyDatabase huge(fFiles, WriteFile("t.db", hugeLine));
  EXPECT_EQ(huge.DataCountWithDeleted(), 1);
  EXPECT_EQ(huge.DBGetString(0, 0).size(), 2'000'000u);
  // The long value is followed by its own separator and then by 1,000 more, so field b is empty
  // and the surplus ones fall outside the two-field header.
  EXPECT_EQ(huge.DBGetString(1, 0), "");
  // 100,001 fields times 100,000 rows is refused rather than allocated.
  TMyDatabase wide(fFiles, WriteFile("t.db", manySeparators));
  EXPECT_EQ(wide.DataCountWithDeleted(), 0);
}

TEST_F(LDatabaseTest, ShowQueryResultsFillsTheGrid) {
  TMyDatabase db(fFiles,
                 WriteFile("bl.db", "code;designation;lot\n3400930;DOLIPRANE;L1\n3400940;SMECTA;L2\n"));
  platform::TStringGrid grid;
  TMyStringGrid myGrid(grid);
  db.QueryAll();
  // Columns follow the requested order, not the file's. The grid gets one leading column and a
  // heading row: 1 + 2 fields and 1 + 2 rows give 3 by 3, and cells are addressed as column, then
  // row.
  db.ShowQueryResults(myGrid, "designation;code", true);
  EXPECT_EQ(myGrid.GetColCount(), 3);
  EXPECT_EQ(myGrid.GetRowCount(), 3);
  EXPECT_EQ(myGrid.GetCell(1, 0), "designation");
  EXPECT_EQ(myGrid.GetCell(1, 2), "SMECTA");
  EXPECT_EQ(myGrid.GetCell(2, 1), "3400930");
}

}  // namespace
