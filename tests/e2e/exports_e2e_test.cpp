// Article exports, delivery notes, statistics listings and the operator's export test, over UDP.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/index_files.h"
#include "support/server_harness.h"

namespace {

using namespace std::chrono_literals;
using namespace index_files;

// Starts a server on the folder that ExportsTest seeds and compares whole replies with literal
// text. The invoices' ages and port values sit on either side of the limits, so one seed serves
// the exports, the stock listing and the batch recall. Tests on delivery notes look at the reply
// and at the stored file, because INFOBL sorts a note, drops its duplicates and writes it back. A
// refused request gives no error in its reply, so the reason is looked for in the trace file.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

const std::string kNoteHeader = "code;designation;lot;peremption\r\n";
const std::string kCip7 = "3000001";
const std::string kCip13 = "3400930000001";

class ExportsTest : public TServerTest {
 protected:
  void SetUpDataFolder(TTestDataFolder& folder) override {
    // FA36055 is 2 days old, so only its port text can keep it out of the stock listing; FA36053
    // fails there on age and port, yet at 90 days it is still inside the recall.
    folder.WriteFile(
        "Data/Factures.xml",
        IndexXml(
            "factures", "facture",
            {Invoice("FA36050", DaysAgo(10), "1111", "0"), Invoice("FA36051", DaysAgo(30), "2222", "0"),
             Invoice("FA36052", DaysAgo(31), "3333", "0"), Invoice("FA36053", DaysAgo(90), "4444", "15"),
             Invoice("FA36054", DaysAgo(91), "5555", "0"), Invoice("FA36055", DaysAgo(2), "6666", "0,00")}));
    folder.WriteFile("Data/Devis.xml", IndexXml("devis", "devis", {}));
    folder.WriteFile(
        "Data/Avoirs.xml",
        IndexXml("avoirs", "avoir", {Avoir("AV123", "03/05/2016"), Avoir("AV124", "03/05/2017")}));
    folder.WriteFile("Data/Factures/FA36050.db",
                     LineFile({"A1;ASPIRINE;2;1,5;3", "A2;DOLIPRANE;10;2;20", kCip13 + ";SIROP;1;4;4"}));
    // FA36052 and FA36055 get no line file although both are under 90 days old, so the recall must
    // also get past an invoice without one.
    folder.WriteFile("Data/Factures/FA36051.db", LineFile({}));
    folder.WriteFile("Data/Factures/FA36053.db", LineFile({kCip7 + ";SIROP;1;4;4"}));
    folder.WriteFile("Data/Factures/FA36054.db", LineFile({kCip13 + ";SIROP;1;4;4"}));
    folder.WriteFile("Data/Devis/DE012345.db", LineFile({"B7;SIROP;3;4;12"}));
    folder.WriteFile(
        "Data/BonsDeLivraison/BL36050.db",
        kNoteHeader + kCip13 + ";SIROP;L1;12/2030\r\nA1;ASPIRINE;Z;1\r\n" + kCip13 + ";SIROP;L2;01/2031\r\n");
    folder.WriteFile("Data/BonsDeLivraison/BL36054.db", kNoteHeader + kCip13 + ";SIROP;OLD;12/2030\r\n");
  }

  std::string Trace() const { return fFolder->ReadFile("trace.txt").value_or(""); }
};

TEST_F(ExportsTest, ArticleExports) {
  struct Case {
    std::string id, msg, reply;
  };
  // The Winpharma form repeats the request before the articles, even when it finds none. The last
  // path leads to a real quote file, so a reply without B7;3 shows that it was not read.
  const Case cases[] = {
      {"FACTURETOCSV", "FA36050", "A1;2;A2;10;" + kCip13 + ";1"},
      {"FACTURETOWINPHARMATXT", "FA36050;SUPPLIER", "FA36050;SUPPLIER;A1;2;A2;10;" + kCip13 + ";1"},
      {"FACTURETOCSV", "FA36051", ""},
      {"FACTURETOWINPHARMATXT", "FA36051;SUPPLIER", "FA36051;SUPPLIER"},
      {"DEVISTOWINPHARMATXT", "DE012345;LABO", "DE012345;LABO;B7;3"},
      {"FACTURETOCSV", "FA99999", ""},
      {"FACTURETOCSV", "../../../../etc/passwd", ""},
      {"FACTURETOWINPHARMATXT", "../Devis/DE012345;X", "../Devis/DE012345;X"},
  };
  for (const Case& c : cases) EXPECT_EQ(Request(c.id, c.msg), c.reply) << c.id << " " << c.msg;
  EXPECT_TRUE(Contains(
      Trace(), "TBorvanServer_Form.FactureToWinpharmaTxt : mauvais nom de facture ../Devis/DE012345"));
  EXPECT_FALSE(Contains(Trace(), "mauvais nom de devis"));
}

TEST_F(ExportsTest, LotsAreAppendedThenDeduplicatedAndSortedWhenTheNoteIsRead) {
  // Fields after the first four are invoice codes; FA40001 selects the note BL40001, and each code
  // listed gets its own copy of the line.
  ASSERT_EQ(Request("ADDLOTETPEREMPTION", "1001;VITAMINE C;L22;12/2024;FA40001;FA40002;FA40003"), "");
  ASSERT_EQ(Request("ADDLOTETPEREMPTION", "1002;ASPIRINE;A7;01/2025;FA40001"), "");
  ASSERT_EQ(Request("ADDLOTETPEREMPTION", "1001;VITAMINE C;L22;12/2024;FA40001"), "");
  ASSERT_EQ(Request("ADDLOTETPEREMPTION", "1003;aspirine;A8;02/2025;FA40001"), "");
  // Adding only appends: the repeated VITAMINE C line is still there, in order of arrival.
  EXPECT_EQ(fFolder->ReadFile("Data/BonsDeLivraison/BL40001.db"),
            kNoteHeader +
                "1001;VITAMINE C;L22;12/2024\r\n1002;ASPIRINE;A7;01/2025\r\n1001;VITAMINE C;L22;12/2024\r\n"
                "1003;aspirine;A8;02/2025\r\n");
  for (const char* f : {"Data/BonsDeLivraison/BL40002.db", "Data/BonsDeLivraison/BL40003.db"}) {
    EXPECT_EQ(fFolder->ReadFile(f), kNoteHeader + "1001;VITAMINE C;L22;12/2024\r\n") << f;
  }

  // Order follows the designation byte by byte: capital V (0x56) comes before small a (0x61), so
  // aspirine ends up last.
  const std::string sorted = "1002;ASPIRINE;A7;01/2025;1001;VITAMINE C;L22;12/2024;1003;aspirine;A8;02/2025";
  EXPECT_EQ(Request("INFOBL", "FA40001"), sorted);
  EXPECT_EQ(fFolder->ReadFile("Data/BonsDeLivraison/BL40001.db"),
            kNoteHeader +
                "1002;ASPIRINE;A7;01/2025\r\n1001;VITAMINE C;L22;12/2024\r\n1003;aspirine;A8;02/2025\r\n");
  EXPECT_EQ(Request("INFOBL", "BL40001"), sorted);
}

TEST_F(ExportsTest, NotesSortNumbersByValueAndTextsByteWise) {
  // 10 ML is not a number as a whole, so it is compared as text and 1 comes before 9. In the next
  // note 9 and 10 are plain numbers and go by value, ahead of the text B.
  fFolder->WriteFile("Data/BonsDeLivraison/BL1.db", kNoteHeader + "a;10 ML;1;x\r\nb;9 ML;2;x\r\n");
  fFolder->WriteFile("Data/BonsDeLivraison/BL2.db", kNoteHeader + "a;10;1;x\r\nb;9;2;x\r\nc;B;3;x\r\n");
  fFolder->WriteFile("Data/BonsDeLivraison/BL3.db", kNoteHeader);
  EXPECT_EQ(Request("INFOBL", "FA1"), "a;10 ML;1;x;b;9 ML;2;x");
  EXPECT_EQ(Request("INFOBL", "FA2"), "b;9;2;x;a;10;1;x;c;B;3;x");
  // A note with only its header reads as one line of four empty fields, and that line is then
  // stored.
  EXPECT_EQ(Request("INFOBL", "FA3"), ";;;");
  EXPECT_EQ(fFolder->ReadFile("Data/BonsDeLivraison/BL3.db"), kNoteHeader + ";;;\r\n");
}

TEST_F(ExportsTest, BadNoteRequestsAreReportedAndTouchNothingOutsideTheNotes) {
  EXPECT_EQ(Request("INFOBL", "FA404"), "");
  EXPECT_TRUE(Contains(
      Trace(), "TBorvanServer_Form.BuildBonDeLivraisonLignes : Bon de Livraison BL404.db introuvable"));
  EXPECT_EQ(Request("INFOBL", "FA/../../Factures/FA36050"), "");
  // Slash, backslash and colon are each tried. Followed literally, the first code would climb from
  // the notes folder to escape.db in the folder's root.
  EXPECT_EQ(Request("ADDLOTETPEREMPTION", "1;A;L;P;FA/../../../escape;FA\\..\\x;FA:x"), "");
  EXPECT_FALSE(fFolder->Exists("escape.db"));
  // Without invoice codes nothing is written.
  EXPECT_EQ(Request("ADDLOTETPEREMPTION", "1;A;L;P"), "");
  EXPECT_TRUE(Contains(Trace(), "TStringManager.ExtractFields : Bad indexes"));
  EXPECT_EQ(fFolder->ListFiles("Data/BonsDeLivraison"),
            (std::vector<std::string>{"BL36050.db", "BL36054.db"}));
  EXPECT_EQ(Request("test", ""), "ok");
}

TEST_F(ExportsTest, DesignationsOfAnyBytesAndEnormousPayloadsAreStoredAndServed) {
  // The length 8 covers VITA and the four bytes after it, and leaves out the literal's last space.
  // With 300000 more bytes the field exceeds what one UDP datagram can hold.
  const std::string designation = std::string("VITA\x01\xff\xc3\xa9 ", 8) + std::string(300000, 'X');
  ASSERT_EQ(Request("ADDLOTETPEREMPTION", "1001;" + designation + ";L1;12/2024;FA50001", 20s), "");
  ASSERT_EQ(Request("ADDLOTETPEREMPTION", "1002;A\r\nB;L2;12/2024;FA50001", 20s), "");
  // A line break inside a field is stored as a backslash and n, so the note keeps one record per
  // line; INFOBL turns it back into a line break.
  EXPECT_EQ(fFolder->ReadFile("Data/BonsDeLivraison/BL50001.db"),
            kNoteHeader + "1001;" + designation + ";L1;12/2024\r\n1002;A\\nB;L2;12/2024\r\n");
  EXPECT_EQ(Request("INFOBL", "FA50001", 20s), "1002;A\r\nB;L2;12/2024;1001;" + designation + ";L1;12/2024");
  // An invoice list too long for one request is refused whole.
  std::string many = "1;A;L;P";
  for (int i = 0; i < 1500; ++i) many += ";FA" + std::to_string(60000 + i);
  EXPECT_EQ(Request("ADDLOTETPEREMPTION", many, 20s), "");
  EXPECT_FALSE(fFolder->Exists("Data/BonsDeLivraison/BL60000.db"));
  EXPECT_EQ(Request("test", ""), "ok");
}

TEST_F(ExportsTest, StatisticsListings) {
  EXPECT_EQ(Request("GRILLEFACTURESPOURSTATS", ""),
            "FA36050;" + DaysAgo(10) + ";FA36051;" + DaysAgo(30) + ";FA36052;" + DaysAgo(31) + ";FA36053;" +
                DaysAgo(90) + ";FA36054;" + DaysAgo(91) + ";FA36055;" + DaysAgo(2));
  EXPECT_EQ(Request("GRILLEFACTURESPOURSTATSPAYS", ""),
            "FA36050;" + DaysAgo(10) + ";1111;120,6;FA36051;" + DaysAgo(30) + ";2222;120,6;FA36052;" +
                DaysAgo(31) + ";3333;120,6;FA36053;" + DaysAgo(90) + ";4444;120,6;FA36054;" + DaysAgo(91) +
                ";5555;120,6;FA36055;" + DaysAgo(2) + ";6666;120,6");
  // 30 days old with port "0" is listed, 31 is not, neither is a port of "0,00" or 15.
  EXPECT_EQ(Request("LISTEFACTURESPOURCONTROLESTOCK", ""), "FA36050;FA36051");
}

TEST_F(ExportsTest, BatchRecallSearchesTheLastNinetyDays) {
  struct Case {
    std::string msg, reply;
  };
  // Replies are client;invoice;lot triples. A missing lot is an empty field, and at the end of the
  // reply its separator is dropped too, as for FA36053. Codes must match whole: shortened ones
  // find nothing, and an empty one matches no line.
  const Case cases[] = {
      // Two lots of FA36050; FA36053 (90 days) holds the product by its CIP7 and has no note; FA36054
      // (91 days) is never searched.
      {kCip7 + ";" + kCip13, "1111;FA36050;L1;1111;FA36050;L2;4444;FA36053"},
      {";" + kCip13, "1111;FA36050;L1;1111;FA36050;L2"},
      {kCip7 + ";", "4444;FA36053"},
      {"300000;" + kCip13.substr(0, 12), ""},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Request("GRILLECLIENTSAVECFACTURESCONTENANTCIP", c.msg), c.reply) << c.msg;
}

TEST_F(ExportsTest, OperatorExportTestAndCreditNotesOfTheYearGoToTheTrace) {
  fServer->SendOperatorAction("test");
  fServer->SendOperatorAction("Button3");
  // The trace file is rewritten at the next error: an unknown id.
  std::string trace;
  // Operator actions send no reply, so the test polls, for at most 50 rounds with 50 ms of sleep
  // in each.
  for (int i = 0; i < 50 && !Contains(trace, "AV123;"); ++i) {
    ASSERT_EQ(Request("FOO", ""), "");
    std::this_thread::sleep_for(50ms);
    trace = Trace();
  }
  EXPECT_TRUE(Contains(trace, "FA36050;PHARMACIE DU CENTRE;A1;2;A2;10;" + kCip13 + ";1\r\n")) << trace;
  EXPECT_TRUE(Contains(trace, "AV123;03/05/2016;1234;PHARMACIE DU CENTRE;12,5\r\n")) << trace;
  EXPECT_FALSE(Contains(trace, "AV124")) << trace;
}

}  // namespace
