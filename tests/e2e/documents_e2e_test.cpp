// Storing, reading, deleting, duplicating, converting, splitting and merging documents, seen by clients
// over UDP, with the files the server leaves in its data folder.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "platform/locale_format.h"
#include "support/server_harness.h"

namespace {

using namespace std::chrono_literals;

// Heads each line file and names its five columns; a data line such as
// "3400930000002;SPASFON;2;10;20" follows the same order, so the last value is quantity times unit
// price.
const std::string kHeaderLine = "code;designation;quantite;prix_unit;total_ligne";

// Builds the exact text expected in a .db line file: header first, and CRLF after each line
// including the last. With an empty vector it gives the header alone. The comparisons are byte for
// byte, so a change of line ending or a missing final CRLF fails them.
std::string LineFile(const std::vector<std::string>& aLines) {
  std::string text = kHeaderLine + "\r\n";
  for (const std::string& line : aLines) text += line + "\r\n";
  return text;
}

// Puts the number of lines between the header fields and the lines, as the receiver cannot tell
// from the semicolons where the header ends. The sample invoice becomes
// "...;15;2500;3;3400930000001;DOLIPRANE;...". With no lines the message ends in ";0" and no
// further semicolon.
std::string UpdateMessage(const std::string& aHeader, const std::vector<std::string>& aLines) {
  std::string msg = aHeader + ";" + std::to_string(aLines.size());
  for (const std::string& line : aLines) msg += ";" + line;
  return msg;
}

// Fields run code, date, client, company, amount before tax, amount with tax, shipping, weight.
// The figures agree with the lines below: 10 + 20 + 30,5 = 60,5, and 60,5 + 15 shipping = 75,5.
// The split and merge tests compute from them, so change header and lines together.
const std::string kFA36050 = "FA36050;05/04/2019;0123;PHARMA NORD;60,5;75,5;15;2500";
const std::vector<std::string> kFA36050Lines = {
    "3400930000001;DOLIPRANE;1;10;10", "3400930000002;SPASFON;2;10;20", "3400930000003;SMECTA;1;30,5;30,5"};
const std::string kDE7413 = "DE7413;06/04/2019;0456;PHARMA SUD;10;12;5;7";
// A credit note has neither shipping nor weight here, so it stops after the two amounts.
// StoreSamples has to fill the two missing places itself.
const std::string kAV2001 = "AV2001;07/04/2019;0789;PHARMA EST;8;9,6";

class DocumentsTest : public TServerTest {
 protected:
  // The client fetches the three listings, so that it receives every change from now on.
  void Subscribe() {
    // Only the presence of a reply is checked, as Request returns an optional and an empty listing
    // is a valid answer. A failed ASSERT leaves this helper, not the calling test, which runs on
    // but is already marked as failed.
    ASSERT_TRUE(Request("GRILLEFACTURES", ""));
    ASSERT_TRUE(Request("GRILLEDEVIS", ""));
    ASSERT_TRUE(Request("GRILLEAVOIRS", ""));
  }
  // Whether this runs before or after Subscribe decides what a test sees: called after it, the
  // three documents wait in the change queues; called before it, the first poll holds just what
  // the test itself does next.
  void StoreSamples() {
    ASSERT_EQ(Request("UPDATEFACTURE", UpdateMessage(kFA36050, kFA36050Lines)), "");
    ASSERT_EQ(Request("UPDATEDEVIS", UpdateMessage(kDE7413, {"C;c;1;1;1"})), "");
    // The two empty fields stand where an invoice has shipping and weight, then comes the line
    // count 1 and the line "D;d;1;1;1".
    ASSERT_EQ(Request("UPDATEAVOIR", kAV2001 + ";;;1;D;d;1;1;1"), "");
  }
  // A missing trace file reads as empty text, so a search for a message then fails as a normal
  // expectation.
  std::string Trace() const { return fFolder->ReadFile("trace.txt").value_or(""); }
};

TEST_F(DocumentsTest, StoredDocumentsAreListedPolledAndRead) {
  Subscribe();
  StoreSamples();

  // The reply means the change is on disk already: in the indexes' journal until their files are written
  // (at once behind a first store).
  EXPECT_TRUE(
      fFolder->ReadFile("Data/Index.journal").value_or("").find("facture-code=FA36050.date=05/04/2019") !=
          std::string::npos ||
      fFolder->ReadFile("Data/Factures.xml").value_or("").find("<date>05/04/2019</date>") !=
          std::string::npos);
  // ReadFile gives an optional, so a missing file compares unequal to the text and fails here too.
  EXPECT_EQ(fFolder->ReadFile("Data/Factures/FA36050.db"), LineFile(kFA36050Lines));
  EXPECT_EQ(fFolder->ReadFile("Data/Avoirs/AV2001.db"), LineFile({"D;d;1;1;1"}));

  // A poll hands over the queued changes and empties the queue, which is why the second invoice
  // poll below is empty while GRILLEFACTURES still gives the full listing.
  EXPECT_EQ(Request("UPDATEGRILLEFACTURES", ""), kFA36050);
  EXPECT_EQ(Request("UPDATEGRILLEDEVIS", ""), kDE7413);
  EXPECT_EQ(Request("UPDATEGRILLEAVOIRS", ""), "AV2001;07/04/2019;0789;PHARMA EST;8");
  EXPECT_EQ(Request("UPDATEGRILLEFACTURES", ""), "");
  EXPECT_EQ(Request("GRILLEFACTURES", ""), kFA36050);

  const std::string lines =
      "3400930000001;DOLIPRANE;1;10;10;3400930000002;SPASFON;2;10;20;"
      "3400930000003;SMECTA;1;30,5;30,5";
  // The three invoice replies differ in their amounts: INFOFACTURE gives shipping alone (15), the
  // print form gives 60,5;75,5;15 before the same lines, and the accounting form gives only 75,5
  // and no lines.
  EXPECT_EQ(Request("INFOFACTURE", "FA36050"), "FA36050;05/04/2019;0123;PHARMA NORD;15;" + lines);
  EXPECT_EQ(Request("INFOIMPRESSIONFACTURE", "FA36050"),
            "FA36050;05/04/2019;0123;PHARMA NORD;60,5;75,5;15;" + lines);
  EXPECT_EQ(Request("INFOCOMPTABLEFACTURE", "FA36050"), "FA36050;05/04/2019;0123;PHARMA NORD;75,5");
  EXPECT_EQ(Request("INFODEVIS", "DE7413"), "DE7413;06/04/2019;0456;PHARMA SUD;5;C;c;1;1;1");
  EXPECT_EQ(Request("INFOIMPRESSIONDEVIS", "DE7413"), "DE7413;06/04/2019;0456;PHARMA SUD;10;12;5;C;c;1;1;1");
  EXPECT_EQ(Request("INFOAVOIR", "AV2001"), "AV2001;07/04/2019;0789;PHARMA EST;0;D;d;1;1;1");
  EXPECT_EQ(Request("INFOIMPRESSIONAVOIR", "AV2001"),
            "AV2001;07/04/2019;0789;PHARMA EST;9,6;9,6;0;D;d;1;1;1");
  // An unknown code is still answered: INFOFACTURE repeats the code before four empty fields,
  // while the accounting request leaves the code empty as well.
  EXPECT_EQ(Request("INFOFACTURE", "FA99999"), "FA99999;;;;");
  EXPECT_EQ(Request("INFOCOMPTABLEFACTURE", "FA99999"), ";;;;");
  // A search on the beginning of a stored code answers with the searched text, not with the full
  // code found.
  EXPECT_EQ(Request("RECHERCHEFACTURE", "FA36"), "FA36");
  EXPECT_EQ(Request("RECHERCHEDEVIS", "DE7"), "DE7");
  EXPECT_EQ(Request("RECHERCHEAVOIR", "AV2"), "AV2");

  // Stored again with a header-only line file: the listing keeps one line, the reply no trailing ";".
  const std::string changed = "FA36050;05/04/2019;0123;PHARMA NORD;0;0;0;1";
  ASSERT_EQ(Request("UPDATEFACTURE", UpdateMessage(changed, {})), "");
  EXPECT_EQ(Request("GRILLEFACTURES", ""), changed);
  EXPECT_EQ(Request("INFOFACTURE", "FA36050"), "FA36050;05/04/2019;0123;PHARMA NORD;0");

  // A clean stop leaves the index files exact.
  EXPECT_EQ(fServer->Stop(), 0);
  const std::string xml = fFolder->ReadFile("Data/Factures.xml").value_or("");
  EXPECT_NE(
      xml.find(
          "    <facture code=\"FA36050\">\r\n      <code>FA36050</code>\r\n      <date>05/04/2019</date>"),
      std::string::npos)
      << xml;
  // The weight 1 comes from the second store; the first one sent 2500, so this shows that the
  // later values reached the index file.
  EXPECT_NE(xml.find("      <poids_estime>1</poids_estime>"), std::string::npos) << xml;
}

TEST_F(DocumentsTest, RejectedUpdateChangesNothingAndIsTraced) {
  Subscribe();
  // Read after Subscribe and before the bad updates. The later comparison also needs the file to
  // exist, since a missing file does not equal even an empty text.
  const std::string xmlBefore = fFolder->ReadFile("Data/Factures.xml").value_or("");
  // The day and month have one digit each, and that date is refused. The reply is empty for
  // accepted and refused updates alike, so the test has to look at the files, the queue and the
  // trace to tell them apart.
  EXPECT_EQ(Request("UPDATEFACTURE", "FA36050;1/2/2019;0123;ABCD;1;1;0;0;0"), "");
  EXPECT_EQ(Request("UPDATEAVOIR", "AV2001;01/02/2019;0123;abcd;1;1;0"), "");
  EXPECT_EQ(fFolder->ReadFile("Data/Factures.xml"), xmlBefore);
  EXPECT_FALSE(fFolder->Exists("Data/Factures/FA36050.db"));
  EXPECT_EQ(Request("UPDATEGRILLEFACTURES", ""), "");
  // The trace texts are matched letter for letter, French spelling included, so "mauvaiss" must
  // stay as the server writes it.
  EXPECT_NE(Trace().find("Borvan_Server : UpdateFacture FA36050 mauvaiss Date : 1/2/2019\r\n"),
            std::string::npos)
      << Trace();
  EXPECT_NE(Trace().find("Borvan_Server : UpdateAvoir : mauvais Nom de Societe : abcd\r\n"),
            std::string::npos);
}

TEST_F(DocumentsTest, DeletedDocumentsGoToTheTrashUnderADatedName) {
  StoreSamples();
  Subscribe();
  // The date is taken on both sides of the deletions, so that a run crossing midnight still
  // accepts either day in the file names.
  const platform::TDateTime before = platform::Today();
  EXPECT_EQ(Request("DELETEFACTURE", "FA36050"), "");
  EXPECT_EQ(Request("DELETEDEVIS", "DE7413"), "");
  EXPECT_EQ(Request("DELETEAVOIR", "AV2001"), "");
  const platform::TDateTime after = platform::Today();

  const std::vector<std::string> trash = fFolder->ListFiles("Data/Poubelle");
  ASSERT_EQ(trash.size(), 3u);
  // Name parts are code, year, month, day, hour, minute, second. The day alone has no leading
  // zero, as in FA36050-2019-04-5-09-07-03.db; a name with "-05-" for the day would not match.
  const std::regex dated(R"(([A-Z0-9]+)-(\d{4})-(\d{2})-([1-9]\d?)-(\d{2})-(\d{2})-(\d{2})\.db)");
  for (const std::string& name : trash) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(name, m, dated)) << name;
    platform::TDateTime day = 0;
    // The pattern only counts digits; encoding the date also rejects impossible ones such as month
    // 13.
    ASSERT_TRUE(platform::TryEncodeDate(std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), day)) << name;
    EXPECT_TRUE(day == before || day == after) << name;
    EXPECT_LT(std::stoi(m[5]), 24) << name;
  }
  // Index 2 relies on the listing being in name order: AV2001, DE7413, then FA36050.
  EXPECT_EQ(trash[2].substr(0, 8), "FA36050-");
  EXPECT_EQ(fFolder->ReadFile("Data/Poubelle/" + trash[2]), LineFile(kFA36050Lines));
  EXPECT_FALSE(fFolder->Exists("Data/Factures/FA36050.db"));

  // The samples were stored before Subscribe, so each queue holds the deletion alone.
  EXPECT_EQ(Request("UPDATEGRILLEFACTURES", ""), "FA36050;del");
  EXPECT_EQ(Request("UPDATEGRILLEDEVIS", ""), "DE7413;del");
  EXPECT_EQ(Request("UPDATEGRILLEAVOIRS", ""), "AV2001;del");
  EXPECT_EQ(Request("GRILLEFACTURES", ""), "");
  EXPECT_EQ(Request("INFOFACTURE", "FA36050"), "FA36050;;;;");

  // Deleting again changes nothing and queues nothing.
  EXPECT_EQ(Request("DELETEFACTURE", "FA36050"), "");
  EXPECT_EQ(Request("UPDATEGRILLEFACTURES", ""), "");
  EXPECT_EQ(fFolder->ListFiles("Data/Poubelle").size(), 3u);

  EXPECT_EQ(fServer->Stop(), 0);
  const std::string xml = fFolder->ReadFile("Data/Factures.xml").value_or("");
  // The index is read after the stop, when it is exact. The record must be gone while the
  // enclosing factures element stays, even with no invoice left.
  EXPECT_EQ(xml.find("FA36050"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<factures"), std::string::npos) << xml;
}

TEST_F(DocumentsTest, SplitSharesAmountsAndShippingChargeAndIsAnnounced) {
  StoreSamples();
  Subscribe();
  ASSERT_EQ(Request("SCINDERFACTURE", "FA36050;2"), "FA360501;FA360502");

  // Three lines in two pieces give one line to the first and the remaining two to the last.
  // Shipping 15 is shared in whole units as 7 and 8, the last piece taking the remainder. Totals
  // follow: 10 + 7 = 17 and 50,5 + 8 = 58,5. The weight 2500 is repeated in both pieces, not
  // shared.
  const std::string piece1 = "FA360501;05/04/2019;0123;PHARMA NORD;10;17;7;2500";
  const std::string piece2 = "FA360502;05/04/2019;0123;PHARMA NORD;50,5;58,5;8;2500";
  EXPECT_EQ(Request("UPDATEGRILLEFACTURES", ""), piece1 + ";" + piece2);
  EXPECT_EQ(Request("INFOIMPRESSIONFACTURE", "FA360502"),
            "FA360502;05/04/2019;0123;PHARMA NORD;50,5;58,5;8;" + kFA36050Lines[1] + ";" + kFA36050Lines[2]);
  EXPECT_EQ(fFolder->ReadFile("Data/Factures/FA360501.db"), LineFile({kFA36050Lines[0]}));
  // The source invoice keeps its file and all its lines after the split.
  EXPECT_EQ(fFolder->ReadFile("Data/Factures/FA36050.db"), LineFile(kFA36050Lines));

  // Three refusals, each answered with empty text: 21 pieces is a bad number, 4 pieces exceed the
  // three lines, and FA360501 has just one line to share. The empty poll below shows that none of
  // them created a document.
  EXPECT_EQ(Request("SCINDERFACTURE", "FA36050;21"), "");
  EXPECT_EQ(Request("SCINDERFACTURE", "FA36050;4"), "");
  EXPECT_EQ(Request("SCINDERFACTURE", "FA360501;2"), "");
  EXPECT_EQ(Request("UPDATEGRILLEFACTURES", ""), "");
  EXPECT_NE(Trace().find("TBorvanServer_Form.ScinderFacture-Mauvais Nombre de Morceaux 21"),
            std::string::npos);
  EXPECT_NE(Trace().find(
                "TBorvanServer_Form.ScinderFacture-facture trop petite pour etre scindee : nb lignes :  3"),
            std::string::npos);
}

TEST_F(DocumentsTest, MergeMakesOneInvoiceOfTwoUnderANewCode) {
  StoreSamples();
  // Client and company differ from those of FA36050, so the reply after the merge shows which
  // source supplied the client.
  ASSERT_EQ(Request("UPDATEFACTURE", UpdateMessage("FA36051;08/04/2019;0456;EFGH;3;3,6;0;10", {"D;d;1;3;3"})),
            "");
  Subscribe();
  // The order of the codes matters: the first one gives the client 0123 and its lines come first.
  // The new number does not continue from the highest stored one, FA36051.
  ASSERT_EQ(Request("FUSIONNERFACTURE", "FA36050;FA36051"), "FA36001");

  std::vector<std::string> merged = kFA36050Lines;
  merged.push_back("D;d;1;3;3");
  EXPECT_EQ(fFolder->ReadFile("Data/Factures/FA36001.db"), LineFile(merged));
  // Until it is completed the merged invoice has only its client and lines; date, company and
  // shipping are empty. It is not announced either, so the poll below is empty.
  EXPECT_EQ(Request("INFOFACTURE", "FA36001"), "FA36001;;0123;;;" + kFA36050Lines[0] + ";" +
                                                   kFA36050Lines[1] + ";" + kFA36050Lines[2] + ";D;d;1;3;3");
  EXPECT_EQ(Request("UPDATEGRILLEFACTURES", ""), "");
  EXPECT_EQ(Request("FUSIONNERFACTURE", "FA36050;FA99999"), "");
  // The merged invoice is completed by an ordinary update.
  ASSERT_EQ(Request("UPDATEFACTURE",
                    UpdateMessage("FA36001;09/04/2019;0123;PHARMA NORD;63,5;79,1;15;2510", merged)),
            "");
  // Three of its four lines are FA36050's: a look-alike.
  EXPECT_EQ(Request("UPDATEGRILLEFACTURES", ""),
            "FA36001;09/04/2019;0123;PHARMA NORD;63,5;79,1;15;2510;FA36001;similarity;FA36050");
}

TEST_F(DocumentsTest, DuplicatesAndConversionsAnswerTheirNewCodes) {
  StoreSamples();
  Subscribe();
  const std::string today = platform::DateToText(platform::Today());

  EXPECT_EQ(Request("DUPLICATEFACTURE", "FA36050"), "FA36001");
  EXPECT_EQ(fFolder->ReadFile("Data/Factures/FA36001.db"), LineFile(kFA36050Lines));
  // The copy keeps the source's date and amounts. Having the same lines, it is followed in the
  // poll by a triple naming it, the word similarity and the invoice it resembles.
  EXPECT_EQ(Request("UPDATEGRILLEFACTURES", ""),
            "FA36001;05/04/2019;0123;PHARMA NORD;60,5;75,5;15;2500;FA36001;similarity;FA36050");

  // This form derives the code from the source by putting a 0 after FA, so it takes no new number.
  // A code that already has the 0 gets an empty answer.
  EXPECT_EQ(Request("DUPLICATEFA0FACTURE", "FA36050"), "FA036050");
  EXPECT_EQ(Request("DUPLICATEFA0FACTURE", "FA036050"), "");
  // The requests from here on depend on their order: DE7001 is used by this copy, so the
  // conversion gets DE7002, and FA36001 from above leaves FA36002 to the converted quote.
  EXPECT_EQ(Request("DUPLICATEDEVIS", "DE7413"), "DE7001");
  EXPECT_EQ(Request("DUPLICATEAVOIR", "AV2001"), "AV2002");
  EXPECT_EQ(Request("FACTURETODEVIS", "FA36050"), "DE7002");
  EXPECT_EQ(Request("DEVISTOFACTURE", "DE7413"), "FA36002");
  EXPECT_EQ(Request("DEVISTOFACTURE", "DE012345"), "");

  // A duplicate keeps its source's date, 06/04/2019, while a converted document carries today's.
  EXPECT_EQ(Request("UPDATEGRILLEDEVIS", ""), "DE7001;06/04/2019;0456;PHARMA SUD;10;12;5;7;DE7002;" + today +
                                                  ";0123;PHARMA NORD;60,5;75,5;15;2500");
  EXPECT_EQ(Request("UPDATEGRILLEAVOIRS", ""), "AV2002;07/04/2019;0789;PHARMA EST;9,6");
  EXPECT_EQ(Request("INFOFACTURE", "FA36002"), "FA36002;" + today + ";0456;PHARMA SUD;5;C;c;1;1;1");
  EXPECT_EQ(Request("INFODEVIS", "DE7002"), "DE7002;" + today + ";0123;PHARMA NORD;15;" + kFA36050Lines[0] +
                                                ";" + kFA36050Lines[1] + ";" + kFA36050Lines[2]);
  EXPECT_EQ(Request("INFODEVIS", "DE7413"), "DE7413;06/04/2019;0456;PHARMA SUD;5;C;c;1;1;1");
}

class SeededDocumentsTest : public DocumentsTest {
 protected:
  // Writes the index and the line file directly, so the code FA.1-2 gets in without passing
  // through an update message.
  void SetUpDataFolder(TTestDataFolder& folder) override {
    folder.WriteFile(
        "Data/Factures.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<bases>\r\n  <factures>\r\n"
        "    <facture code=\"FA.1-2\">\r\n      <code>FA.1-2</code>\r\n      <date>01/01/2020</date>\r\n"
        "      <client>0123</client>\r\n      <societe>ABCD</societe>\r\n      <montant_ht>1</montant_ht>\r\n"
        "      <montant_ttc>1</montant_ttc>\r\n      <port>3</port>\r\n      "
        "<poids_estime>0</poids_estime>\r\n"
        "    </facture>\r\n  </factures>\r\n</bases>\r\n");
    folder.WriteFile("Data/Factures/FA.1-2.db", LineFile({"X;x;1;1;1"}));
  }
};

// The code contains the dash and dot that also separate the parts of a journal entry such as
// facture-code=FA36050.date=05/04/2019. FA.1 must not be taken for FA.1-2, and the deletion must
// reach the right record and file.
TEST_F(SeededDocumentsTest, CodeWithDotAndDashReadsItsRecordAndFile) {
  EXPECT_EQ(Request("INFOFACTURE", "FA.1-2"), "FA.1-2;01/01/2020;0123;ABCD;3;X;x;1;1;1");
  EXPECT_EQ(Request("INFOFACTURE", "FA.1"), "FA.1;;;;");
  ASSERT_TRUE(Request("GRILLEFACTURES", ""));
  EXPECT_EQ(Request("DELETEFACTURE", "FA.1-2"), "");
  EXPECT_EQ(Request("UPDATEGRILLEFACTURES", ""), "FA.1-2;del");
  EXPECT_FALSE(fFolder->Exists("Data/Factures/FA.1-2.db"));
  ASSERT_EQ(fFolder->ListFiles("Data/Poubelle").size(), 1u);
  EXPECT_EQ(fFolder->ListFiles("Data/Poubelle")[0].substr(0, 7), "FA.1-2-");
}

// Merged invoices not completed yet: FA36001 as an earlier version stored it (with a code field),
// FA36002 as stored now (its code attribute and client alone).
class MergedRecordsTest : public TServerTest {
 protected:
  void SetUpDataFolder(TTestDataFolder& folder) override {
    folder.WriteFile("Data/Factures.xml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<bases>\r\n  <factures>\r\n"
                     "    <facture code=\"FA36050\">\r\n      <code>FA36050</code>\r\n"
                     "      <date>05/04/2019</date>\r\n      <client>0123</client>\r\n"
                     "      <societe>PHARMA NORD</societe>\r\n      <montant_ht>60,5</montant_ht>\r\n"
                     "      <montant_ttc>75,5</montant_ttc>\r\n      <port>15</port>\r\n"
                     "      <poids_estime>2500</poids_estime>\r\n    </facture>\r\n"
                     "    <facture code=\"FA36001\">\r\n      <client>0123</client>\r\n"
                     "      <code>FA36001</code>\r\n    </facture>\r\n"
                     "    <facture code=\"FA36002\">\r\n      <client>0456</client>\r\n    </facture>\r\n"
                     "  </factures>\r\n</bases>\r\n");
    for (const char* code : {"FA36050", "FA36001", "FA36002"})
      folder.WriteFile(std::string("Data/Factures/") + code + ".db", LineFile(kFA36050Lines));
  }
};

TEST_F(MergedRecordsTest, MergedRecordsOfEitherFormLoadKeepTheirNumberAndAreCompleted) {
  EXPECT_EQ(Request("GRILLEFACTURES", ""),
            "FA36001;;0123;;;;;0;" + kFA36050.substr(0, kFA36050.size() - 4) + "2,5")
      << "the earlier form is listed as it always was; the present one waits for its update";
  // FA36002 is not listed yet but still holds its number, so the next free one is FA36003. The
  // reservation is cancelled at once because the merge at the end of the test expects to get that
  // same number.
  EXPECT_EQ(Request("NEWFACTURECODE", ""), "FA36003");
  EXPECT_EQ(Request("CANCELRESERVATION", "FA36003"), "");

  for (const std::string code : {"FA36001", "FA36002"}) {
    const std::string header = code + ";09/04/2019;0123;PHARMA NORD;60,5;75,5;15;2500";
    ASSERT_EQ(Request("UPDATEFACTURE", UpdateMessage(header, kFA36050Lines)), "") << code;
    EXPECT_EQ(Request("INFOFACTURE", code), code + ";09/04/2019;0123;PHARMA NORD;15;" + kFA36050Lines[0] +
                                                ";" + kFA36050Lines[1] + ";" + kFA36050Lines[2]);
  }
  const std::string grille = Request("GRILLEFACTURES", "").value_or("");
  EXPECT_NE(grille.find("FA36001;09/04/2019;0123;PHARMA NORD;60,5;75,5;15;2500;"
                        "FA36002;09/04/2019;0123;PHARMA NORD;60,5;75,5;15;2500;FA36050;"),
            std::string::npos)
      << grille;
  EXPECT_EQ(Request("FUSIONNERFACTURE", "FA36001;FA36002"), "FA36003");
}

TEST_F(DocumentsTest, HostileCodesAreAnsweredAndNothingIsWrittenOutsideTheData) {
  StoreSamples();
  // Lies one level above the invoice folder, where "../secret" would lead from Data/Factures. Its
  // line text is unique, so finding it in a reply proves that the path was followed. The folder
  // listing is taken afterwards and so includes this file.
  fFolder->WriteFile("Data/secret.db", LineFile({"S;secret;1;1;1"}));
  const std::vector<std::string> before = fFolder->ListFiles("Data");
  // Covers empty text, path forms of both slash styles, a drive prefix, bytes that are not valid
  // UTF-8, very long texts, and a real code followed by a path for requests that take two values.
  const std::vector<std::string> hostile = {"",
                                            "/",
                                            "..",
                                            "../secret",
                                            "../../../etc/passwd",
                                            ";;;;;;;;;",
                                            "FA36050/..",
                                            "\\..\\x",
                                            "C:x",
                                            "\xC3\xA9\xFF\x80",
                                            std::string(300, 'F'),
                                            std::string(30000, ';'),
                                            "FA36050;../x"};
  const std::vector<std::string> ids = {
      "INFOFACTURE",           "INFODEVIS",           "INFOAVOIR",           "INFOCOMPTABLEFACTURE",
      "INFOIMPRESSIONFACTURE", "INFOIMPRESSIONDEVIS", "INFOIMPRESSIONAVOIR", "RECHERCHEFACTURE",
      "DELETEFACTURE",         "DELETEDEVIS",         "DELETEAVOIR",         "DUPLICATEFACTURE",
      "DUPLICATEFA0FACTURE",   "DUPLICATEDEVIS",      "DUPLICATEAVOIR",      "FACTURETODEVIS",
      "DEVISTOFACTURE",        "SCINDERFACTURE",      "FUSIONNERFACTURE",    "UPDATEFACTURE",
      "UPDATEDEVIS",           "UPDATEAVOIR"};
  for (const std::string& id : ids) {
    for (const std::string& code : hostile) {
      const std::optional<std::string> reply = Request(id, code);
      // Any content will do, even empty text, but a reply must come: without one the server has
      // stopped answering and further requests would tell nothing, so the test ends here.
      ASSERT_TRUE(reply.has_value()) << id << " " << code.substr(0, 40);
      if (id.rfind("INFO", 0) == 0 && reply->find("S;secret;1;1;1") != std::string::npos) {
        ADD_FAILURE() << id << " read a file outside its folder with " << code;
      }
    }
  }
  EXPECT_EQ(fFolder->ListFiles("Data"), before);
  // The list includes the three delete requests, with texts that begin with the real code FA36050;
  // an empty trash shows that none of them removed a stored document.
  EXPECT_TRUE(fFolder->ListFiles("Data/Poubelle").empty());
  EXPECT_EQ(fFolder->ReadFile("Data/Factures/FA36050.db"), LineFile(kFA36050Lines));
  EXPECT_EQ(Request("INFOFACTURE", "FA36050").value_or("").substr(0, 8), "FA36050;");
  // The duplicates of missing sources made documents with empty fields under new codes, never a file
  // named by the hostile text.
  for (const std::string& name : fFolder->ListFiles("Data/Factures")) {
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(FA0?\d{5}\.db)"))) << name;
  }
}

}  // namespace
