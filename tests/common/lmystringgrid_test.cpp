/*
 * Checks the grid wrapper that loads semicolon-separated tables into a toolkit grid, then sorts,
 * edits, colours, sizes and saves them. Most tests fill the grid through LoadNote, act on it and
 * read the result back with Column or GetCell, while refused calls are recognised by their trace
 * line. Column 0 holds row numbers and row 0 the titles, so data starts at column 1, row 1. The
 * wrapper works on the fixture's toolkit grid, which some tests read or set up directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/lmystringgrid_unit.h"
#include "common/ltrace_unit.h"
#include "platform/fault_injecting_file_system.h"
#include "platform/operator_notices.h"
#include "platform/string_grid.h"
#include "support/trace_scratch_test.h"

namespace {

namespace fs = std::filesystem;

class TMyStringGridTest : public TTraceScratchTest {
 protected:
  // Binary mode keeps "\r\n" as it is on disk, which the byte-for-byte comparisons need. A file
  // that can't be opened reads as "".
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // Starts after the fixed rows, so the title is left out and values[0] is the first data row.
  std::vector<std::string> Column(const TMyStringGrid& g, int col) const {
    std::vector<std::string> values;
    for (int r = g.GetFixedRows(); r < g.GetRowCount(); ++r) values.push_back(g.GetCell(col, r));
    return values;
  }
  // A grid showing a delivery note whose designations are given, one row each.
  void LoadNote(TMyStringGrid& g, const std::vector<std::string>& designations) {
    // Row i gets the code Ci and the lot Li, so after a sort these columns tell where each row
    // came from. ASSERT_TRUE leaves only this helper on failure, not the calling test.
    std::string content = "code;designation;lot;peremption\r\n";
    int i = 0;
    for (const std::string& d : designations) {
      // i % 9 + 1 keeps the month to one digit after the "0": i = 8 gives 09 and i = 9 starts
      // again at 01.
      content += "C" + std::to_string(i) + ";" + d + ";L" + std::to_string(i) + ";01/0" +
                 std::to_string(i % 9 + 1) + "/2030\r\n";
      ++i;
    }
    ASSERT_TRUE(g.LoadFromDB(fFiles, WriteFile("note.db", content)));
  }

  // Declared in the fixture so that it outlives the TMyStringGrid objects the tests build on it as
  // locals.
  platform::TStringGrid fToolkitGrid;
};

TEST_F(TMyStringGridTest, LoadsATableWithTitlesAndRowNumbers) {
  TMyStringGrid g(fToolkitGrid);
  LoadNote(g, {"DOLIPRANE", "SMECTA"});
  // Four fields plus the row-number column make 5, and two notes plus the title row make 3. The
  // third field, "lot", is therefore at index 3.
  EXPECT_EQ(g.GetColCount(), 5);
  EXPECT_EQ(g.GetRowCount(), 3);
  EXPECT_EQ(g.GetCell(2, 1), "DOLIPRANE");
  EXPECT_EQ(g.GetCell(3, 2), "L1");
  EXPECT_EQ(g.GetCell(1, 0), "code");
  EXPECT_EQ(g.GetCell(4, 0), "peremption");
  EXPECT_EQ(g.GetCell(0, 1), "1");
  EXPECT_EQ(g.GetCell(0, 2), "2");
  EXPECT_EQ(g.GetColIndex("lot"), 3);
}

TEST_F(TMyStringGridTest, SortsNumbersByValueBeforeTextsAndMovesWholeRows) {
  TMyStringGrid g(fToolkitGrid);
  LoadNote(g, {"B", "a", "10", "9"});
  g.TrierColonne("designation");
  // Numbers go by value, so 9 precedes 10, and texts by bytes, so "B" precedes "a". "9" was loaded
  // last as C3, which is why the codes read C3, C2, C0, C1.
  EXPECT_EQ(Column(g, 2), (std::vector<std::string>{"9", "10", "B", "a"}));
  EXPECT_EQ(Column(g, 1), (std::vector<std::string>{"C3", "C2", "C0", "C1"}));
  EXPECT_EQ(Column(g, 3), (std::vector<std::string>{"L3", "L2", "L0", "L1"}));
  EXPECT_EQ(Column(g, 0), (std::vector<std::string>{"1", "2", "3", "4"})) << "row numbers stay in place";

  g.SetSensTri(false);
  g.TrierColonne("designation");
  EXPECT_EQ(Column(g, 2), (std::vector<std::string>{"a", "B", "10", "9"}));
}

// Some pairs would come out the other way as plain text: 9 before 12345678901234567890, a number
// too large for a signed 64-bit integer, 5 before 31/12/2019, and 31/01/2020 before 01/02/2020. In
// the last list "10 BOITES" is no number, so it compares as text and precedes "5A".
TEST_F(TMyStringGridTest, ValueAwareOrder) {
  // Each list is in ascending order; every pair of it is checked both ways.
  const std::vector<std::vector<std::string>> orders = {
      {"", " X", "(1)", "-12,5", "-2", "-0,5", "0", "-0,0", "0,25", "1", "1,5", "9", "10",
       "12345678901234567890"},
      {"5", "31/12/2019", "31/01/2020", "01/02/2020", "ASPIRINE"},
      {"AV999", "AV1000", "DE9999", "DE10000", "FA12345", "FA99999", "FA123456", "FA0123457"},
      {"10 BOITES", "5A", "B", "BETADINE", "a", "é"},
  };
  for (const auto& order : orders) {
    for (std::size_t i = 0; i < order.size(); ++i) {
      for (std::size_t j = 0; j < order.size(); ++j) {
        const int c = CompareCellTexts(order[i], order[j]);
        // 0 and -0,0 are different texts of the same value, the only such pair in these lists.
        const bool equalValues =
            (order[i] == "0" && order[j] == "-0,0") || (order[i] == "-0,0" && order[j] == "0");
        if (i == j || equalValues) {
          EXPECT_EQ(c, 0) << '"' << order[i] << "\" = \"" << order[j] << '"';
        } else if (i < j) {
          EXPECT_LT(c, 0) << '"' << order[i] << "\" < \"" << order[j] << '"';
        } else {
          EXPECT_GT(c, 0) << '"' << order[i] << "\" > \"" << order[j] << '"';
        }
      }
    }
  }
}

TEST_F(TMyStringGridTest, MixedColumnSortsIntoAConsistentOrder) {
  // Mixed kinds have no consistent pairwise order ("10" < "1x" < "9" < "10"); the sort must still give
  // one total order, the same whatever the starting order.
  std::vector<std::string> values = {
      "10", "1x",  "9", "",  "FA12345", "FA99999", "DE10000", "DE9999", "01/02/2020", "31/01/2020",
      "-3", "2,5", "B", "a", "(X)",     "-",       "10",      "0,0",    "0"};
  // The fixed seed makes a failing run repeatable.
  std::mt19937 rng(42);
  for (int i = 0; i < 300; ++i) values.push_back(std::to_string(rng() % 1000) + (rng() % 3 == 0 ? "x" : ""));
  std::vector<std::string> first;
  for (int round = 0; round < 3; ++round) {
    std::shuffle(values.begin(), values.end(), rng);
    TMyStringGrid g(fToolkitGrid);
    LoadNote(g, values);
    g.TrierColonne("designation");
    const std::vector<std::string> sorted = Column(g, 2);
    ASSERT_EQ(sorted.size(), values.size());
    // Neighbours in order would not be enough: 10, 1x, 9 passes from one to the next, yet 9 must
    // come before 10. Hence the check of each value against all those after it.
    for (std::size_t i = 0; i < sorted.size(); ++i)
      for (std::size_t j = i + 1; j < sorted.size(); ++j)
        ASSERT_LE(CompareCellTexts(sorted[i], sorted[j]), 0) << sorted[i] << " / " << sorted[j];
    // Sorting plain copies of both lists shows that no value was lost or doubled, whatever order
    // the grid chose.
    std::vector<std::string> a = sorted, b = values;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b) << "every value is kept";
    // The first round is the reference for the others. Positions are compared with
    // CompareCellTexts and not as strings, because equal values such as "0" and "0,0" may trade
    // places between two starts.
    if (round == 0) first = sorted;
    for (std::size_t i = 0; i < sorted.size(); ++i)
      ASSERT_EQ(CompareCellTexts(sorted[i], first[i]), 0)
          << "position " << i << " differs between two starts";
  }
}

TEST_F(TMyStringGridTest, SortWithAnyComparisonStaysWithinTheRows) {
  TMyStringGrid g(fToolkitGrid);
  std::vector<std::string> values;
  for (int i = 0; i < 200; ++i) values.push_back(std::to_string(i));
  LoadNote(g, values);
  // Negating the result reverses the order, so 199 lands in row 1 and 0 in row 200.
  g.TrierColonne(2, [](const TPairOfStringInt* a, const TPairOfStringInt* b) {
    return -CompareCellTexts(a->Val1, b->Val1);
  });
  EXPECT_EQ(g.GetCell(2, 1), "199");
  EXPECT_EQ(g.GetCell(2, 200), "0");
  // A comparison that is no order at all: rows are only permuted.
  g.TrierColonne(2, [](const TPairOfStringInt* a, const TPairOfStringInt* b) {
    // With Val2 of 1 and 2 this gives 217377 % 3 - 1 = -1, and swapped 120567 % 3 - 1 = -1: each
    // claims to come before the other.
    return static_cast<int>((a->Val2 * 7919 + b->Val2 * 104729) % 3) - 1;
  });
  std::vector<std::string> now = Column(g, 2);
  std::sort(now.begin(), now.end());
  std::sort(values.begin(), values.end());
  EXPECT_EQ(now, values);
}

TEST_F(TMyStringGridTest, SortKeepsTheSelectedRowSelected) {
  TMyStringGrid g(fToolkitGrid);
  LoadNote(g, {"D", "C", "B", "A"});
  // The selection must follow the content and not the position: "D" moves from row 1 to row 4.
  g.SetRow(1);  // "D"
  g.TrierColonne("designation");
  EXPECT_EQ(g.GetRow(), 4);
  EXPECT_EQ(g.GetCell(2, g.GetRow()), "D");
}

TEST_F(TMyStringGridTest, SortByAMissingColumnReportsAndChangesNothing) {
  TMyStringGrid g(fToolkitGrid);
  LoadNote(g, {"B", "A"});
  // Titles are matched with their case, so "Designation" is not found. The index -1 then reaches
  // the sort by number, which adds its own line and leaves the rows alone.
  g.TrierColonne("Designation");
  EXPECT_TRUE(Traced("TMyStringGrid.GetColIndex : colonne n'existe pas : Designation"));
  EXPECT_TRUE(Traced("TMyStringGrid.TrierColonne: bad col :  -1"));
  EXPECT_EQ(Column(g, 2), (std::vector<std::string>{"B", "A"}));
}

TEST_F(TMyStringGridTest, SaveAfterLoadGivesBackTheFile) {
  // The file holds a backslash and an n as two characters. Loading turns them into a line break
  // and saving turns them back, so the value stays on one row. The last row, four empty fields,
  // must survive too.
  const std::string content =
      "code;designation;lot;peremption\r\nC1;DOLIPRANE;L1;01/2030\r\nC2;SMECTA\\nSACHETS;L2;02/"
      "2031\r\n;;;\r\n";
  const std::string path = WriteFile("bl.db", content);
  TMyStringGrid g(fToolkitGrid);
  ASSERT_TRUE(g.LoadFromDB(fFiles, path));
  EXPECT_EQ(g.GetCell(2, 2), "SMECTA\r\nSACHETS");
  ASSERT_TRUE(g.SaveToDB(fFiles, path, true));
  EXPECT_EQ(ReadFile(path), content) << "a line break in a value is written back as \\n, not as a new row";

  ASSERT_TRUE(g.SaveToDB(fFiles, path, false));
  // Saving without titles must give the same bytes minus the first line; the + 2 skips its "\r\n".
  EXPECT_EQ(ReadFile(path), content.substr(content.find("\r\n") + 2));
}

TEST_F(TMyStringGridTest, HeaderOnlyEmptyAndMissingFiles) {
  TMyStringGrid g(fToolkitGrid);
  const std::string path = WriteFile("vide.db", "code;designation;lot;peremption\r\n");
  ASSERT_TRUE(g.LoadFromDB(fFiles, path));
  // The grid keeps at least one data row, so saving a file that had only titles adds the line
  // ";;;".
  EXPECT_EQ(g.GetRowCount(), 2) << "one empty data row";
  ASSERT_TRUE(g.SaveToDB(fFiles, path, true));
  EXPECT_EQ(ReadFile(path), "code;designation;lot;peremption\r\n;;;\r\n");

  ASSERT_TRUE(g.LoadFromDB(fFiles, WriteFile("zero.db", "")));
  // Only the row-number column is left, and sorting on it must still be harmless to call.
  EXPECT_EQ(g.GetColCount(), 1);
  EXPECT_EQ(g.GetRowCount(), 2);
  g.TrierColonne(0);

  // A missing file is no failure here: the load returns true and the grid ends up as it does for
  // an empty one.
  ASSERT_TRUE(g.LoadFromDB(fFiles, (fFolder / "absent.db").string()));
  EXPECT_EQ(g.GetColCount(), 1);
}

TEST_F(TMyStringGridTest, SaveFailureIsReportedAndLeavesTheFile) {
  const std::string path = WriteFile("bl.db", "code\r\nA\r\n");
  TMyStringGrid g(fToolkitGrid);
  ASSERT_TRUE(g.LoadFromDB(fFiles, path));
  g.SetAuthorityCell(1, 1, "B");
  platform::TFaultInjectingFileSystem faulty;
  // Swapped in only after the load, so that the fault meets the rename done by the save. The disk
  // must then still hold "A", although the cell already shows "B".
  platform::TScopedFileSystem scope(fFiles, faulty);
  faulty.FailNext(platform::TFaultInjectingFileSystem::TOperation::Rename);
  EXPECT_FALSE(g.SaveToDB(fFiles, path, true));
  EXPECT_TRUE(Traced("TMyStringGrid.SaveToDB: impossible d'ecrire le fichier " + path));
  EXPECT_EQ(ReadFile(path), "code\r\nA\r\n");
}

TEST_F(TMyStringGridTest, SizesOutsideTheGridAreRefused) {
  TMyStringGrid g(fToolkitGrid);
  LoadNote(g, {"A", "B"});
  // Row 0 is the title and row 1 the first data row, so a count of 1 would remove the latter. The
  // count stays at 3.
  g.SetRowCount(1);
  EXPECT_TRUE(Traced("TMyStringGrid.SetRowCount : impossible de supprimer la premiere ligne"));
  EXPECT_EQ(g.GetRowCount(), 3);
  g.SetRowCount(2147483647);
  EXPECT_EQ(g.GetRowCount(), 3);
  g.SetColCount(-4);
  g.SetColCount(2147483647);
  EXPECT_EQ(g.GetColCount(), 5);

  // Two titles for four data columns are refused as a whole, so "code" stays. Columns run from 0
  // to 4, so 5 is just past the end.
  g.SetTitles("a;b");
  EXPECT_TRUE(Traced("TMyStringGrid.setTitles : donnees de titre pas a la bonne taille"));
  EXPECT_EQ(g.GetCell(1, 0), "code");
  g.SetColName(5, "x");
  EXPECT_TRUE(Traced("TMyStringGrid.SetColName: trying to access a bad col"));
  EXPECT_EQ(g.GetColIndex("designation"), 2);
  EXPECT_EQ(g.GetColIndex("Designation"), -1);
}

TEST_F(TMyStringGridTest, BadCellsAreReported) {
  TMyStringGrid g(fToolkitGrid);
  // Nothing is loaded here, so the grid has its starting size of 5 by 5 and 4 is the last valid
  // index both ways.
  EXPECT_EQ(g.GetCell(5, 0), "");
  EXPECT_TRUE(Traced("TMyStringGrid.GetCell: bad col row :  5 0"));
  g.SetCell(-1, 2, "x");
  EXPECT_TRUE(Traced("TMyStringGrid.SetCell:bad col row :  -1 2"));
  g.SetAuthorityCell(1, 99, "x");
  EXPECT_TRUE(Traced("le numero de ligne 99 doit etre compris entre 0 et 4"));
  // The smallest int is written as a subtraction because 2147483648 alone does not fit an int.
  // Both extremes must be refused without the check overflowing.
  EXPECT_FALSE(g.CheckBornes(-2147483647 - 1, 2147483647, false));
  EXPECT_TRUE(g.CheckBornes(4, 4, false));
  // A row past the end is reported, and the selection ends up on the last row, 4.
  g.SetRow(50);
  EXPECT_TRUE(Traced("TMyStringGrid.SetRow : Bad new Row :  50"));
  EXPECT_EQ(g.GetRow(), 4);
  g.TrierColonne(7);
  EXPECT_TRUE(Traced("TMyStringGrid.TrierColonne: bad col :  7"));
}

TEST_F(TMyStringGridTest, ReadOnlyAndMaximumLength) {
  TMyStringGrid g(fToolkitGrid);
  g.SetAuthorityCell(1, 1, "avant");
  // Read-only binds SetCell only; SetAuthorityCell writes through it, which lets the program fill
  // cells the user can't edit.
  g.SetCellReadOnly(1, 1, true);
  g.SetCell(1, 1, "apres");
  EXPECT_TRUE(Traced("TMyStringGrid.SetCell:Trying to write in a read-only cell 1 1"));
  EXPECT_EQ(g.GetCell(1, 1), "avant");
  g.SetAuthorityCell(1, 1, "apres");
  EXPECT_EQ(g.GetCell(1, 1), "apres");

  // A text that is too long is cut to the limit and stored, not refused.
  g.SetCellTextMaxLength(2, 1, 3);
  g.SetCell(2, 1, "ABCDEF");
  EXPECT_EQ(g.GetCell(2, 1), "ABC");
}

TEST_F(TMyStringGridTest, NewRowsTakeTheAttributesOfTheFirstDataRow) {
  TMyStringGrid g(fToolkitGrid);
  // Set before the grid grows, because added rows copy row 1 column by column: column 2 is
  // read-only in row 7, column 3 is not. Added columns start with default attributes instead.
  g.SetCellReadOnly(2, 1, true);
  g.SetRowCount(8);
  EXPECT_TRUE(g.GetCellAttributes(2, 7).ReadOnly);
  EXPECT_FALSE(g.GetCellAttributes(3, 7).ReadOnly);
  g.SetColCount(7);
  EXPECT_FALSE(g.GetCellAttributes(6, 1).ReadOnly);
  EXPECT_EQ(g.GetCellAttributes(6, 1).AuthorizedChar, "all");
  EXPECT_EQ(g.GetColNames().size(), 7u);
  EXPECT_EQ(g.GetCell(0, 7), "7") << "rows are numbered";
}

TEST_F(TMyStringGridTest, ColourRulesFollowTheCellText) {
  TMyStringGrid g(fToolkitGrid);
  // Matching rules apply in the order they were added. -3 meets only the first; 12 meets both, so
  // the later colour wins and the hints are joined with "-". "abc" meets neither and gets the
  // default colour and an empty hint back.
  g.AddColorConstraint(1, 1, {TSINTEGER, 0x0000FF, "entier", nullptr});
  g.AddColorConstraint(1, 1, {TSPOSITIVEINTEGER, 0x00FF00, "positif", nullptr});
  g.SetCell(1, 1, "-3");
  EXPECT_EQ(g.GetCellAttributes(1, 1).BackColor, 0x0000FF);
  EXPECT_EQ(g.GetCellAttributes(1, 1).Hint, "entier");
  g.SetCell(1, 1, "12");
  EXPECT_EQ(g.GetCellAttributes(1, 1).BackColor, 0x00FF00) << "a later rule overrides";
  EXPECT_EQ(g.GetCellAttributes(1, 1).Hint, "entier-positif");
  g.SetCell(1, 1, "abc");
  EXPECT_EQ(g.GetCellAttributes(1, 1).BackColor, CONST_DEFAULT_BACKGROUND_COLOR);
  EXPECT_EQ(g.GetCellAttributes(1, 1).Hint, "");

  int asked = 0;
  // The callback reads the cell itself, so SetCell must store the new text before it applies the
  // rules. CONST_NO_EXTERNAL_COLOR means the callback has no colour to give.
  g.AddColorConstraint(2, 2, {TSSPECIFICCOLORBYEXTERNALFUNCTION, 0, "", [&](int c, int r) {
                                ++asked;
                                return c == 2 && r == 2 && g.GetCell(2, 2) == "x" ? 0x123456
                                                                                  : CONST_NO_EXTERNAL_COLOR;
                              }});
  g.SetCell(2, 2, "y");
  EXPECT_EQ(g.GetCellAttributes(2, 2).BackColor, CONST_DEFAULT_BACKGROUND_COLOR);
  g.SetCell(2, 2, "x");
  EXPECT_EQ(g.GetCellAttributes(2, 2).BackColor, 0x123456);
  EXPECT_GT(asked, 0);
}

TEST_F(TMyStringGridTest, OnChangeCallsTheCallbackWhenActive) {
  std::vector<std::string> changes;
  TMyStringGrid g(fToolkitGrid, [&](int c, int r, const std::string& old) {
    changes.push_back(std::to_string(c) + "," + std::to_string(r) + "," + old);
  });
  g.OnChange(1, 2, "avant");
  // A change made while processing is off is dropped: the list keeps its single entry.
  g.SetActivationTraitements(false);
  g.OnChange(1, 3, "ignore");
  EXPECT_EQ(changes, (std::vector<std::string>{"1,2,avant"}));
}

TEST_F(TMyStringGridTest, AutoSizeFillsTheGridWidth) {
  // The width is set before the load, which sizes the columns to it.
  fToolkitGrid.SetClientWidth(500);
  TMyStringGrid g(fToolkitGrid);
  LoadNote(g, {"UN NOM DE PRODUIT ASSEZ LONG", "B"});
  int total = 0;
  for (int c = 0; c < g.GetColCount(); ++c) {
    EXPECT_GE(fToolkitGrid.ColWidth(c), CONST_COLON_MIN_SIZE);
    total += fToolkitGrid.ColWidth(c);
  }
  // Five columns have four lines between them. The sum must match exactly, so rounding may not
  // lose or add a pixel, and the long designation must get more room than the code.
  EXPECT_EQ(total, 500 - CONST_EPAISSEUR_BORDURE_DROITE_ET_GAUCHE - 4 * CONST_EPAISSEUR_LIGNE_INTER_COLONNES);
  EXPECT_GT(fToolkitGrid.ColWidth(2), fToolkitGrid.ColWidth(1));
}

}  // namespace
