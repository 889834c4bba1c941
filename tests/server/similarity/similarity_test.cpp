#include "server/similarity/similarity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/lstring_manager_unit.h"
#include "common/ltrace_unit.h"
#include "platform/locale_format.h"
#include "platform/operator_notices.h"
#include "platform/progress_bar.h"
#include "platform/text_view.h"
#include "support/data_folder.h"
#include "support/index_files.h"

namespace {

// Works in a data folder, the current directory while a test runs.
class SimilarityTest : public TDataFolderTest {
 protected:
  // The line file of a document with one line per product code.
  void WriteLines(const std::string& aFolder, const std::string& aCode,
                  const std::vector<std::string>& aProducts) const {
    std::vector<std::string> lines;
    for (const std::string& p : aProducts) lines.push_back(p + ";produit " + p + ";1;2,5;2,5");
    WriteFile("Data/" + aFolder + "/" + aCode + ".db", index_files::LineFile(lines));
  }
  static std::vector<std::string> Products(int aFrom, int aCount) {
    std::vector<std::string> products;
    for (int i = 0; i < aCount; ++i) products.push_back("P" + std::to_string(aFrom + i));
    return products;
  }
  static std::string DaysAgo(int n) { return platform::DateToText(platform::Today() - n); }
  // An invoice listing line and its line file.
  void AddInvoice(const std::string& aCode, const std::string& aDate, const std::string& aClient,
                  const std::vector<std::string>& aProducts) {
    fGrille.AddLine(aCode + ";" + aDate + ";" + aClient + ";Pharmacie;10;12;0;1");
    WriteLines("Factures", aCode, aProducts);
  }

  // The pairs of the invoices dated within 45 days of aNow, found one invoice after the other by the
  // search a request makes, in list order.
  std::vector<std::string> PairsOfOnePass(platform::TDateTime aNow, int& anExamined) {
    std::vector<std::string> pairs;
    TSimilarity onePass(fFiles, fCheckpoint, fGrille);
    for (int i = 0; i < fGrille.Count(); ++i) {
      const std::string& line = fGrille.Line(i);
      if (platform::DaysBetween(aNow, SM.MyStrToDate(SM.GetField(line, 2, ';'), "jj/mm/aaaa")) > 45) continue;
      ++anExamined;
      const std::string codeA = SM.GetField(line, 1, ';');
      std::vector<std::string> similar;
      SM.FieldsToStringList(onePass.CheckSimilarity(codeA), ';', &similar, 1);
      for (const std::string& codeB : similar) {
        const auto has = [&pairs](const std::string& p) {
          return std::any_of(pairs.begin(), pairs.end(),
                             [&p](const std::string& q) { return CompareTextNoCase(p, q) == 0; });
        };
        if (!has(codeA + ";" + codeB) && !has(codeB + ";" + codeA)) pairs.push_back(codeA + ";" + codeB);
      }
    }
    std::sort(pairs.begin(), pairs.end(), TGrilleLineLess());
    return pairs;
  }

  TRequestCheckpoint fCheckpoint;
  TGrille fGrille{fCheckpoint};
};

TEST_F(SimilarityTest, ComparePiecesScoresSharedProductCodes) {
  WriteLines("Factures", "FA36001", {"X", "Y", "Z"});
  WriteLines("Factures", "FA36002", {"X", "Y", "Z"});
  WriteLines("Factures", "FA36003", {"X", "Y", "W", "V"});
  WriteLines("Factures", "FA36004", {"X", "X", "X"});
  WriteLines("Factures", "FA36005", {"X"});
  WriteLines("Factures", "FA36006", {});
  WriteLines("Factures", "FA36007", {});
  WriteLines("Factures", "FA36010", Products(1, 20));
  WriteLines("Factures", "FA36011", Products(4, 20));  // shares 17 of 20
  WriteLines("Factures", "FA36012", Products(3, 20));  // shares 18 of 20
  WriteLines("Devis", "DE7001", {"X", "Y", "Z"});
  WriteLines("Devis", "FA36001", {"Q"});  // read through the first code's folder only

  TSimilarity similarity(fFiles, fCheckpoint, fGrille);
  struct Case {
    const char* piece1;
    const char* piece2;
    double score;
  } cases[] = {
      {"FA36001", "FA36002", 100},
      {"FA36001", "FA36003", 200.0 * 2 / 7},
      {"FA36004", "FA36005", 200.0 * 3 / 4},
      {"FA36005", "FA36004", 200.0 * 1 / 4},
      {"FA36010", "FA36011", 85},
      {"FA36010", "FA36012", 90},
      {"FA36001", "FA36099", 0},
      {"FA36099", "FA36001", 0},
      {"FA36006", "FA36007", 0},
      {"FA36001", "FA36006", 0},
      {"DE7001", "FA36001", 0},
      {"XX1", "FA36001", 0},
      {"FA36001", "../Devis/DE7001", 0},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(similarity.ComparePieces(c.piece1, c.piece2), c.score) << c.piece1 << " / " << c.piece2;
}

TEST_F(SimilarityTest, CheckSimilarityComparesTheSameClientWithin45Days) {
  const std::vector<std::string> same = Products(1, 10);
  AddInvoice("FA36001", "01/03/2026", "C1", same);
  AddInvoice("FA36002", "15/04/2026", "C1", same);  // 45 days after FA36001
  AddInvoice("FA36003", "16/04/2026", "C1", same);  // 46 days after FA36001
  AddInvoice("FA36004", "02/03/2026", "C2", same);  // other client
  AddInvoice("FA36005", "02/03/2026", "C1", Products(5, 10));
  AddInvoice("FA36000", "28/02/2026", "C1", same);
  TSimilarity similarity(fFiles, fCheckpoint, fGrille);
  struct Case {
    const char* code;
    const char* similar;
  } cases[] = {
      {"FA36001", "FA36000;FA36002"},
      {"FA36003", "FA36002"},
      {"FA36004", ""},  // alone with its client
      {"FA36099", ""},  // no listing line
      {"DE7001", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(similarity.CheckSimilarity(c.code), c.similar) << c.code;
}

// The client index must give exactly what a walk over the whole listing gives, in listing order.
TEST_F(SimilarityTest, ClientIndexGivesTheSameResultAsAWalkOfTheListing) {
  std::mt19937 random(12345);
  std::vector<std::string> codes;
  for (int i = 0; i < 80; ++i) {
    const std::string code = (i % 7 == 0 ? "FA0" : "FA") + std::to_string(36000 + random() % 500);
    const std::string client = "C" + std::to_string(random() % 4);
    const std::string date = DaysAgo(static_cast<int>(random() % 120));
    AddInvoice(code, date, client, Products(static_cast<int>(random() % 3), 8));
    codes.push_back(code);
  }
  // A split piece of one invoice, whose line sorts next to its parent's.
  AddInvoice(codes[1] + "1", DaysAgo(3), "C1", Products(0, 8));
  for (int i = 0; i < 10; ++i)
    fGrille.RemoveLineOfCode(codes[static_cast<std::size_t>(random() % codes.size())]);

  TSimilarity similarity(fFiles, fCheckpoint, fGrille);
  auto walk = [&](const std::string& aFacture) {
    std::string result;
    int own = -1;
    for (int i = 0; i < fGrille.Count() && own < 0; ++i)
      if (SM.GetField(fGrille.Line(i), 1, ';') == aFacture) own = i;
    if (own < 0) return result;
    const std::string& ownLine = fGrille.Line(own);
    const auto ownDate = SM.MyStrToDate(SM.GetField(ownLine, 2, ';'), "jj/mm/aaaa");
    for (int i = 0; i < fGrille.Count(); ++i) {
      const std::string& line = fGrille.Line(i);
      if (i == own || SM.GetField(line, 3, ';') != SM.GetField(ownLine, 3, ';')) continue;
      if (platform::DaysBetween(SM.MyStrToDate(SM.GetField(line, 2, ';'), "jj/mm/aaaa"), ownDate) > 45)
        continue;
      if (similarity.ComparePieces(aFacture, SM.GetField(line, 1, ';')) > 85)
        result += (result.empty() ? "" : ";") + SM.GetField(line, 1, ';');
    }
    return result;
  };
  int withPairs = 0;
  for (int i = 0; i < fGrille.Count(); ++i) {
    const std::string code = SM.GetField(fGrille.Line(i), 1, ';');
    const std::string expected = walk(code);
    withPairs += expected.empty() ? 0 : 1;
    EXPECT_EQ(similarity.CheckSimilarity(code), expected) << code;
  }
  EXPECT_GT(withPairs, 5) << "the fixture must hold look-alikes for the comparison to mean something";
}

TEST_F(SimilarityTest, FirstBuildExaminesTheInvoicesOfTheLast45Days) {
  const std::vector<std::string> same = Products(1, 10);
  AddInvoice("FA36001", DaysAgo(10), "C1", same);
  AddInvoice("FA36002", DaysAgo(50), "C1", same);  // partner of FA36001, too old to be examined itself
  AddInvoice("FA36003", DaysAgo(46), "C2", same);  // its pair with FA36004 starts from FA36004
  AddInvoice("FA36004", DaysAgo(45), "C2", same);
  AddInvoice("FA36005", DaysAgo(100), "C3", same);  // never examined
  AddInvoice("FA36006", DaysAgo(99), "C3", same);
  AddInvoice("FA36007", DaysAgo(1), "C4", same);
  AddInvoice("FA36008", DaysAgo(2), "C4", same);  // the pair is held once, in the order first found
  fGrille.GetUpdateListIdx("10.0.0.5");

  platform::TTextView memo;
  platform::TProgressBar progress;
  TSimilarity similarity(fFiles, fCheckpoint, fGrille, &memo, &progress);
  EXPECT_EQ(similarity.BuildSimilarityList(), "");
  similarity.FirstBuildSimilarityList();
  EXPECT_EQ(similarity.BuildSimilarityList(), "FA36001;FA36002;FA36004;FA36003;FA36007;FA36008");
  EXPECT_EQ(memo.LastLine(), "Construction de la Similarity List");
  EXPECT_EQ(progress.Max(), 8);
  EXPECT_EQ(fGrille.TakeUpdates("10.0.0.5"), "") << "nothing is queued at start-up";
}

// With many invoices to examine the start-up build compares them in parts, each on a thread of its own,
// and looks only at the lines of a client dated near each invoice: the list and the reports (dates that
// do not read, in every part of the listing) are those of one pass over every line in listing order.
TEST_F(SimilarityTest, FirstBuildInPartsFindsAndReportsWhatOnePassDoes) {
  std::mt19937 random(2024);
  for (int i = 0; i < 400; ++i) {
    const std::string client = "C" + std::to_string(random() % 12);
    const bool unreadable = random() % 25 == 0;
    const std::string date =
        unreadable ? "3" + std::to_string(i) + "/02/2024" : DaysAgo(static_cast<int>(random() % 80));
    AddInvoice("FA" + std::to_string(36000 + i), date, client, Products(static_cast<int>(random() % 3), 8));
  }
  const platform::TDateTime now = platform::Now();
  int examined = 0;
  const std::vector<std::string> pairs = PairsOfOnePass(now, examined);
  const std::string reports = Trace();
  ASSERT_GT(examined, 200);
  ASSERT_GT(pairs.size(), 20U);
  ASSERT_GT(std::count(reports.begin(), reports.end(), '\n'), 10) << reports;
  Trace_Form->Trace_Memo.Clear();

  platform::TTextView memo;
  platform::TProgressBar progress;
  TSimilarity similarity(fFiles, fCheckpoint, fGrille, &memo, &progress);
  similarity.FirstBuildSimilarityList(now);
  EXPECT_EQ(similarity.SimilarityList(), pairs);
  EXPECT_EQ(Trace(), reports);
  EXPECT_EQ(progress.Position(), fGrille.Count() - 1);
}

// The start-up build keeps of most line files their codes alone; files of other shapes (empty, a header
// without lines, no "code" field) and codes repeated or differing in case give the scores and the reports
// of the tables a request's search loads.
TEST_F(SimilarityTest, FirstBuildScoresLineFilesOfEveryShapeAsTheirTablesDo) {
  const std::string header = "code;designation;quantite;prix;total\r\n";
  const std::vector<std::string> shapes{
      "",
      header,
      "reference;designation\r\nP1;a\r\nP2;b\r\n",
      header + "P1;a\r\nP2;a\r\nP3;a\r\nP4;a\r\nP5;a\r\nP6;a\r\nP7;a\r\nP8;a\r\nP1;a\r\n",
      header + "p1;a\r\nP2;a\r\nP3;a\r\nP4;a\r\nP5;a\r\nP6;a\r\nP7;a\r\nP8;a\r\n",
      "code\r\nP2\r\nP3\r\nP4\r\nP5\r\nP6\r\nP7\r\nP8\r\n",
  };
  std::mt19937 random(7);
  for (int i = 0; i < 200; ++i) {
    const std::string code = "FA" + std::to_string(36000 + i);
    AddInvoice(code, DaysAgo(static_cast<int>(random() % 50)), "C" + std::to_string(random() % 12),
               Products(1 + static_cast<int>(random() % 2), 8));
    if (random() % 3 == 0) WriteFile("Data/Factures/" + code + ".db", shapes[random() % shapes.size()]);
  }
  const platform::TDateTime now = platform::Now();
  int examined = 0;
  const std::vector<std::string> pairs = PairsOfOnePass(now, examined);
  const std::string reports = Trace();
  ASSERT_GT(examined, 150);
  ASSERT_GT(pairs.size(), 50U);
  ASSERT_GT(std::count(reports.begin(), reports.end(), '\n'), 10) << reports;
  Trace_Form->Trace_Memo.Clear();

  TSimilarity similarity(fFiles, fCheckpoint, fGrille);
  similarity.FirstBuildSimilarityList(now);
  EXPECT_EQ(similarity.SimilarityList(), pairs);
  EXPECT_EQ(Trace(), reports);
}

// The age limit at start-up counts whole days from now, not from today's midnight: an invoice dated
// 46 days ahead is 45 whole days away once the day has begun.
TEST_F(SimilarityTest, FirstBuildCountsWholeDaysFromNow) {
  const std::string in46Days = DaysAgo(-46);
  AddInvoice("FA36001", in46Days, "C1", Products(1, 10));
  AddInvoice("FA36002", in46Days, "C1", Products(1, 10));
  TSimilarity similarity(fFiles, fCheckpoint, fGrille);
  similarity.FirstBuildSimilarityList(platform::Today() + 0.5);
  EXPECT_EQ(similarity.BuildSimilarityList(), "FA36001;FA36002");
  similarity.FirstBuildSimilarityList(platform::Today());
  EXPECT_EQ(similarity.BuildSimilarityList(), "") << "at midnight the pair is 46 whole days away";
}

TEST_F(SimilarityTest, UpdateSimilarityRecomputesThePairsOfOneInvoice) {
  const std::vector<std::string> same = Products(1, 10);
  AddInvoice("FA36001", DaysAgo(5), "C1", same);
  AddInvoice("FA36002", DaysAgo(6), "C1", same);
  AddInvoice("FA36003", DaysAgo(7), "C1", same);
  TSimilarity similarity(fFiles, fCheckpoint, fGrille);
  similarity.FirstBuildSimilarityList();
  EXPECT_EQ(similarity.BuildSimilarityList(), "FA36001;FA36002;FA36001;FA36003;FA36002;FA36003");
  fGrille.GetUpdateListIdx("127.0.0.1");
  fGrille.GetUpdateListIdx("127.0.0.2");

  // Re-saving an unchanged invoice warns again of each partner.
  similarity.UpdateSimilarity("FA36002");
  EXPECT_EQ(similarity.BuildSimilarityList(), "FA36001;FA36003;FA36002;FA36001;FA36002;FA36003");
  const std::string warnings = "FA36002;similarity;FA36001;FA36002;similarity;FA36003";
  EXPECT_EQ(fGrille.TakeUpdates("127.0.0.1"), warnings);
  EXPECT_EQ(fGrille.TakeUpdates("127.0.0.2"), warnings);

  // Changed so that it no longer looks like the others: its pairs go, silently.
  WriteLines("Factures", "FA36003", Products(50, 10));
  similarity.UpdateSimilarity("FA36003");
  EXPECT_EQ(similarity.BuildSimilarityList(), "FA36002;FA36001");
  EXPECT_EQ(fGrille.TakeUpdates("127.0.0.1"), "");

  // Deleted: the listing no longer has it, every pair naming it goes.
  fGrille.RemoveLineOfCode("FA36001");
  similarity.UpdateSimilarity("FA36001");
  EXPECT_EQ(similarity.BuildSimilarityList(), "");
}

}  // namespace
