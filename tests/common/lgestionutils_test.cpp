/*
 * Checks how an invoice is filled from three semicolon-separated strings: the values, the names of
 * the header fields and the names of the fields of one line. The header names take the first
 * values, then the rest is cut into groups as long as the list of line names, and each group
 * becomes one entry of FactureLines. Results are read back through the public fields, the return
 * value and the trace lines counted by the fixture. Loading adds to the lines already there, so a
 * fresh TFacture is built wherever accumulation is not the point.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/lgestionutils_unit.h"
#include "common/ltrace_unit.h"
#include "platform/locale_format.h"
#include "platform/operator_notices.h"
#include "support/trace_scratch_test.h"

namespace {

namespace fs = std::filesystem;

class TFactureTest : public TTraceScratchTest {};

TEST_F(TFactureTest, NewInvoiceIsEmptyAndDatedNow) {
  TFacture f;
  EXPECT_EQ(f.FactureCode, "");
  EXPECT_EQ(f.ClientCode, "");
  EXPECT_EQ(f.ClientSociete, "");
  EXPECT_EQ(f.FacturePort, 0);
  EXPECT_EQ(f.FactureLines.GetCount(), 0);
  // The date may carry a time of day, so it is held to the range from today up to tomorrow instead
  // of being compared for equality.
  EXPECT_GE(f.FactureDate, platform::Today());
  EXPECT_LT(f.FactureDate, platform::Today() + 1);
}

TEST_F(TFactureTest, ReadsHeaderAndLinesAndSkipsIgnoredFields) {
  TFacture f;
  // Eight values: three go to the header, the other five fill the five line names, which makes one
  // line.
  EXPECT_TRUE(f.LoadFromString("FA36050;05/04/2019;C042;P100;ASPIRINE;2;1,5;3,0", "code;date;client",
                               "code;designation;quantite;prix_unit;onsenfout"));
  EXPECT_EQ(f.FactureCode, "FA36050");
  platform::TDateTime expected = 0;
  ASSERT_TRUE(platform::TryEncodeDate(2019, 4, 5, expected));
  EXPECT_EQ(f.FactureDate, expected);
  EXPECT_EQ(f.ClientCode, "C042");
  ASSERT_EQ(f.FactureLines.GetCount(), 1);
  const TFactureLine* line = f.FactureLines.GetItem(0);
  EXPECT_EQ(line->Code, "P100");
  EXPECT_EQ(line->Designation, "ASPIRINE");
  EXPECT_EQ(line->Quantite, 2);
  EXPECT_DOUBLE_EQ(line->PrixUnitaire, 1.5);
  EXPECT_DOUBLE_EQ(line->PoidsUnitaire, 0);
  // This name is a filler that drops its value silently, unlike other unknown names, which are
  // traced.
  EXPECT_EQ(TraceCount("TFacture.LoadFromString: champ non reconnu onsenfout"), 0);
}

TEST_F(TFactureTest, ReadsEveryLineOfALineFileAndReportsUnknownNamesOncePerLine) {
  TFacture f;
  // Fifteen values over five names give three lines. An unknown name does not fail the load.
  EXPECT_TRUE(f.LoadFromString("A;Un;1;1,5;1,5;B;Deux;2;2;4;C;Trois;3;1;3", "",
                               "code;designation;quantite;prix_unit;total_ligne"));
  ASSERT_EQ(f.FactureLines.GetCount(), 3);
  EXPECT_EQ(f.FactureLines.GetItem(0)->Code, "A");
  EXPECT_EQ(f.FactureLines.GetItem(2)->Designation, "Trois");
  EXPECT_EQ(f.FactureLines.GetItem(1)->Quantite, 2);
  EXPECT_EQ(TraceCount("TFacture.LoadFromString: champ non reconnu total_ligne"), 3);
}

TEST_F(TFactureTest, HeaderFieldsAndPortAndSocieteAndWeight) {
  TFacture f;
  EXPECT_TRUE(f.LoadFromString("FA1;0001;PHARMA;15;X;1,25", "code;client;societe;port", "code;poids_unit"));
  EXPECT_EQ(f.ClientSociete, "PHARMA");
  EXPECT_EQ(f.FacturePort, 15);
  ASSERT_EQ(f.FactureLines.GetCount(), 1);
  EXPECT_DOUBLE_EQ(f.FactureLines.GetItem(0)->PoidsUnitaire, 1.25);
}

TEST_F(TFactureTest, RefusedValues) {
  {
    TFacture f;
    // A header value that can't be converted fails the load and leaves the field as it was.
    EXPECT_FALSE(f.LoadFromString("12,5", "port", "")) << "port 12,5";
    EXPECT_EQ(f.FacturePort, 0);
  }
  {
    TFacture f;
    const platform::TDateTime before = f.FactureDate;
    EXPECT_FALSE(f.LoadFromString("5/4/2019", "date", "")) << "date without leading zeros";
    EXPECT_EQ(f.FactureDate, before);
  }
  {
    TFacture f;
    // In a line, by contrast, a bad number leaves 0 in its field and the load still succeeds.
    EXPECT_TRUE(f.LoadFromString("P1;2,5;abc", "", "code;quantite;prix_unit")) << "quantite 2,5";
    ASSERT_EQ(f.FactureLines.GetCount(), 1);
    EXPECT_EQ(f.FactureLines.GetItem(0)->Quantite, 0);
    EXPECT_DOUBLE_EQ(f.FactureLines.GetItem(0)->PrixUnitaire, 0);
  }
  {
    TFacture f;
    EXPECT_TRUE(f.LoadFromString("FA1;x", "code;couleur", ""));
    EXPECT_EQ(TraceCount("TFacture.LoadFromString: champ non reconnu couleur"), 1);
  }
}

TEST_F(TFactureTest, SizeOfTheRepeatedPart) {
  {
    TFacture f;
    EXPECT_TRUE(f.LoadFromString("", "", "code;designation;quantite;prix_unit;total_ligne")) << "empty Datas";
    EXPECT_EQ(f.FactureLines.GetCount(), 0);
  }
  {
    TFacture f;
    // Eleven values over five names leave one over, so the two complete groups are refused as
    // well.
    EXPECT_FALSE(
        f.LoadFromString("1;2;3;4;5;6;7;8;9;10;11", "", "code;designation;quantite;prix_unit;onsenfout"));
    EXPECT_EQ(f.FactureLines.GetCount(), 0);
    EXPECT_EQ(TraceCount("TFacture.LoadFromString: Datas pas a la bonne taille"), 1);
  }
  {
    TFacture f;
    EXPECT_FALSE(f.LoadFromString("FA1", "code;date", "code")) << "Datas shorter than the header";
    EXPECT_EQ(TraceCount("TFacture.LoadFromString: Datas est trop petit"), 1);
    // The header is filled as it is read: a failed load can leave it partly changed.
    EXPECT_EQ(f.FactureCode, "FA1");
  }
  {
    TFacture f;
    EXPECT_TRUE(f.LoadFromString("A;B;C", "", "code")) << "one field per line: the last line is read too";
    ASSERT_EQ(f.FactureLines.GetCount(), 3);
    EXPECT_EQ(f.FactureLines.GetItem(2)->Code, "C");
  }
}

TEST_F(TFactureTest, LoadingTwiceAppendsTheLines) {
  TFacture f;
  ASSERT_TRUE(f.LoadFromString("A;B", "", "code"));
  ASSERT_TRUE(f.LoadFromString("A;B", "", "code"));
  EXPECT_EQ(f.FactureLines.GetCount(), 4);
}

TEST_F(TFactureTest, FindFirstLineCIP) {
  TFacture f;
  ASSERT_TRUE(f.LoadFromString("111;3400930000001;222;3400930000001", "", "code"));
  // The code stands at indexes 1 and 3; the lower one is returned.
  EXPECT_EQ(f.FindFirstLineCIP("3400930000001"), 1);
  EXPECT_EQ(f.FindFirstLineCIP("111"), 0);
  EXPECT_EQ(f.FindFirstLineCIP("11"), -1) << "exact comparison only";
  EXPECT_EQ(TFacture().FindFirstLineCIP(""), -1);
}

}  // namespace
