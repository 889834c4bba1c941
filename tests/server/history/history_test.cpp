// The history of changes in-process: what the verification catches, an entry whose request was not
// stored after all, the monthly files and an append cut short.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/fault_injecting_file_system.h"
#include "platform/file_store.h"
#include "server/borvan_server_unit.h"
#include "server/history/change_history.h"
#include "server/history/document_history.h"
#include "server/history/history_verification.h"
#include "server/request_dispatcher.h"
#include "support/window_fixture.h"

namespace {

std::string LineMessage(const std::string& header, const std::vector<std::string>& lines) {
  // The count is the number of lines, not of values: one line A1;ASPIRINE;1;10;10 gives
  // header;1;A1;ASPIRINE;1;10;10.
  std::string msg = header + ";" + std::to_string(lines.size());
  for (const std::string& line : lines) msg += ";" + line;
  return msg;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

bool HasProblem(const THistoryVerification& aVerification, const std::string& aText) {
  // A fragment is enough, and other problems may be present beside it: one act of tampering can
  // upset several checks.
  for (const std::string& problem : aVerification.fProblems)
    if (problem.find(aText) != std::string::npos) return true;
  return false;
}

class HistoryTest : public TWindowTest {
 protected:
  void SetUp() override {
    // The start-up timer is fired by hand after creation, and requests are sent once the form
    // reports itself initialised. This first start also writes the genesis entry, which is why the
    // samples begin at entry 2.
    ASSERT_TRUE(fForm.FormCreate()) << fForm.StartupError();
    fForm.Initialisation_TimerTimer();
    ASSERT_TRUE(fForm.IsInitialised());
  }
  std::string Send(const std::string& id, const std::string& msg) {
    // The address is fixed because it ends up in the entries, where the tampering cases below
    // search for it.
    return DispatchRequest(fForm, id, msg, "10.0.0.5");
  }
  // An invoice changed twice, a second one, a quote and a delivery note: the history's entries 2 to 6.
  void StoreSamples() {
    Send("UPDATEFACTURE",
         LineMessage("FA36001;01/03/2026;0123;PHARMA NORD;30;36;6;100", {"A1;ASPIRINE;1;10;10"}));
    Send("UPDATEFACTURE",
         LineMessage("FA36002;02/03/2026;0123;PHARMA NORD;30;36;6;100", {"B2;SIROP;2;10;20"}));
    Send("UPDATEDEVIS", LineMessage("DE7001;01/03/2026;0456;PHARMA SUD;1;1;0;1", {"C;c;1;1;1"}));
    // The request names the invoice FA36001 but creates the note BL36001, and entry 5 is recorded
    // under that BL code.
    Send("ADDLOTETPEREMPTION", "1001;VITAMINE C;L22;12/2030;FA36001");
    // The second version raises the amount before tax from 30 to 40, the value the "record edited"
    // case looks for, and makes entry 6 the last one for this invoice.
    Send("UPDATEFACTURE",
         LineMessage("FA36001;01/03/2026;0123;PHARMA NORD;40;46;6;100", {"A1;ASPIRINE;2;10;20"}));
  }
  // File names carry year then month, so the last in name order is the latest. At least one file
  // must exist, as back() on an empty list is undefined.
  std::string HistoryFile() const { return "Data/Historique/" + fFolder.ListFiles("Data/Historique").back(); }
  std::vector<std::string> Entries() const { return fFolder.ReadLines(HistoryFile()); }
  void WriteEntries(const std::vector<std::string>& entries) const {
    std::string text;
    // Each entry gets its line feed back; without it the last one would be reported as incomplete.
    for (const std::string& entry : entries) text += entry + "\n";
    fFolder.WriteFile(HistoryFile(), text);
  }
};

TEST_F(HistoryTest, TheVerificationCatchesEveryChangeMadeOutsideTheServer) {
  StoreSamples();
  ASSERT_EQ(Entries().size(), 6u);
  // The index files are behind their journal: the verification reads both.
  const THistoryVerification clean = VerifyHistoryOfDataFolder(fForm.fFiles.System());
  // The untouched data must pass first, otherwise the problems found later could not be put down
  // to the tampering.
  ASSERT_TRUE(clean.Ok()) << Joined(clean.fProblems);
  EXPECT_EQ(clean.fEntries, 6u);
  EXPECT_EQ(clean.fChecked, 4u);  // two invoices, a quote, a delivery note
  // The index files hold the samples (a record is edited in them below), as after a clean stop.
  ASSERT_TRUE(fForm.IndexCheckpoints->CheckpointNow());

  // One way of altering the data folder behind the server's back, with a fragment of the problem
  // it must raise.
  struct TCase {
    const char* fName;
    std::function<void()> fTamper;
    const char* fCaught;
  };
  // The first cases alter documents, which then differ from the digests in the last entry naming
  // them. The others alter the history itself, where an entry's number, its own digest and its
  // link to the previous entry are checked separately.
  const std::vector<TCase> cases = {
      {"line file edited",
       [this] {
         fFolder.WriteFile("Data/Factures/FA36002.db",
                           "code;designation;quantite;prix_unit;total_ligne\r\nB2;SIROP;3;10;30\r\n");
       },
       "facture FA36002 : fichier de lignes modifie hors du serveur (derniere entree 3)"},
      {"line file deleted", [this] { std::filesystem::remove(fFolder.Path("Data/Devis/DE7001.db")); },
       "devis DE7001 : fichier de lignes supprime hors du serveur"},
      {"record edited",
       [this] {
         std::string xml = fFolder.ReadFile("Data/Factures.xml").value_or("");
         // The 14 characters replaced are the tag and the two digits of 40, turning the amount
         // into 4. The text must be present, since replace throws when given npos.
         xml.replace(xml.find("<montant_ht>40"), 14, "<montant_ht>4");
         fFolder.WriteFile("Data/Factures.xml", xml);
       },
       "facture FA36001 : fiche modifiee hors du serveur (derniere entree 6)"},
      {"delivery note edited", [this] { fFolder.WriteFile("Data/BonsDeLivraison/BL36001.db", "x\r\n"); },
       "bl BL36001 : fichier modifie hors du serveur"},
      {"line file added", [this] { fFolder.WriteFile("Data/BonsDeLivraison/BL36002.db", "x\r\n"); },
       "bl BL36002 : absent de l'historique"},
      {"entry removed",
       [this] {
         std::vector<std::string> entries = Entries();
         entries.erase(entries.begin() + 2);
         WriteEntries(entries);
       },
       "ligne 3 : entree 4 trouvee, 3 attendue"},
      {"two entries swapped",
       [this] {
         std::vector<std::string> entries = Entries();
         std::swap(entries[3], entries[4]);
         WriteEntries(entries);
       },
       "ligne 4 : lien rompu, l'entree 5 ne suit pas"},
      {"entry changed",
       [this] {
         std::vector<std::string> entries = Entries();
         // The new address has the same length and the digest is left alone, so entry 2 no longer
         // matches its own digest.
         entries[1].replace(entries[1].find("10.0.0.5"), 8, "10.0.0.6");
         WriteEntries(entries);
       },
       "ligne 2 : entree 2 modifiee"},
      {"entry changed and its digest made again",
       [this] {
         std::vector<std::string> entries = Entries();
         std::optional<THistoryEntry> entry = ParseEntryLine(entries[1]);
         entry->fAddress = "10.0.0.6";
         // With its digest recomputed, entry 2 is consistent in itself. The change shows one line
         // further on, because entry 3 still holds the old digest as its previous one.
         entry->fDigest = EntryDigest(*entry);
         std::string line = EntryLine(*entry);
         // EntryLine ends with a line feed and WriteEntries adds one, so it is removed here to
         // avoid a blank line in the file.
         line.pop_back();
         entries[1] = line;
         WriteEntries(entries);
       },
       "ligne 3 : lien rompu, l'entree 3 ne suit pas"},
      {"entry cut",
       [this] { fFolder.WriteFile(HistoryFile(), fFolder.ReadFile(HistoryFile())->substr(0, 200)); },
       "ligne 2 : entree incomplete"},
  };
  const std::filesystem::path data = fFolder.Path("Data");
  // The copy sits beside Data, not inside it, so that it survives the remove_all done before each
  // case.
  const std::filesystem::path pristine = fFolder.Path("pristine");
  std::filesystem::copy(data, pristine, std::filesystem::copy_options::recursive);
  for (const TCase& c : cases) {
    // Every case starts again from the untouched copy. Otherwise the damage would add up and a
    // case could pass on a problem caused by an earlier one.
    std::filesystem::remove_all(data);
    std::filesystem::copy(pristine, data, std::filesystem::copy_options::recursive);
    c.fTamper();
    const THistoryVerification verification = VerifyHistoryOfDataFolder(fForm.fFiles.System());
    EXPECT_FALSE(verification.Ok()) << c.fName;
    EXPECT_TRUE(HasProblem(verification, c.fCaught)) << c.fName << ":\n" << Joined(verification.fProblems);
  }
}

TEST_F(HistoryTest, ADocumentsHistoryIsTheEntriesThatNameItsCode) {
  StoreSamples();
  // Besides collecting the numbers, this checks that each returned entry has been narrowed to the
  // one subject asked for.
  const auto numbers = [](const std::vector<THistoryEntry>& entries) {
    std::vector<std::uint64_t> list;
    for (const THistoryEntry& entry : entries) {
      list.push_back(entry.fNumber);
      EXPECT_EQ(entry.fSubjects.size(), 1u) << "only the subjects of that code";
    }
    return list;
  };
  EXPECT_EQ(numbers(EntriesNaming(fForm.fFiles.System(), "FA36001", 10)), (std::vector<std::uint64_t>{2, 6}));
  // With room for a single entry, the latest is kept, not the first found.
  EXPECT_EQ(numbers(EntriesNaming(fForm.fFiles.System(), "FA36001", 1)), (std::vector<std::uint64_t>{6}));
  EXPECT_EQ(numbers(EntriesNaming(fForm.fFiles.System(), "BL36001", 10)), (std::vector<std::uint64_t>{5}));
  // FA3600 is the beginning of two stored codes, so an empty result shows that whole codes are
  // compared.
  EXPECT_TRUE(EntriesNaming(fForm.fFiles.System(), "FA3600", 10).empty());
}

TEST_F(HistoryTest, TheFirstStartRecordsTheDocumentsAlreadyStored) {
  StoreSamples();
  // The first form is closed before its history is removed and a second form starts on the same
  // folder.
  fForm.Close(0);
  std::filesystem::remove_all(fFolder.Path("Data/Historique"));
  TBorvanServer_Form restarted(fIo);
  ASSERT_TRUE(restarted.FormCreate()) << restarted.StartupError();
  restarted.Initialisation_TimerTimer();
  const std::vector<std::string> entries = Entries();
  // One genesis entry covers all the stored documents, rather than one entry per document.
  ASSERT_EQ(entries.size(), 1u);
  const std::optional<THistoryEntry> genesis = ParseEntryLine(entries[0]);
  ASSERT_TRUE(genesis);
  EXPECT_EQ(genesis->fRequest, "GENESE");
  std::vector<std::string> keys;
  for (const THistorySubject& subject : genesis->fSubjects) keys.push_back(subject.fKey);
  // The expected order is by kind, invoices then quotes then delivery notes, and by code within
  // the invoices.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"facture:FA36001", "facture:FA36002", "devis:DE7001", "bl:BL36001"}));
  const THistoryVerification verification = VerifyHistoryOfDataFolder(fForm.fFiles.System());
  EXPECT_TRUE(verification.Ok()) << Joined(verification.fProblems);
  restarted.Close(0);
}

TEST_F(HistoryTest, ARequestWhoseFilesAreRefusedAfterItsEntryIsPutBackByTheNextEntry) {
  StoreSamples();
  const std::string linesBefore = fFolder.ReadFile("Data/Factures/FA36002.db").value_or("");
  {
    // The line file's new content cannot be written: the request is refused once its entry is written.
    platform::TFaultInjectingFileSystem disk;
    // A single write is made to fail. It must hit the document's file and not the history, and the
    // checks below confirm that the entry did get written.
    disk.FailNext(platform::TFaultInjectingFileSystem::TOperation::Write);
    // Declared after the disk, so it is destroyed first and the form stops using the faulty disk
    // before that disk goes away.
    platform::TScopedFileSystem scoped(fForm.fFiles, disk);
    Send("UPDATEFACTURE", LineMessage("FA36002;02/03/2026;0123;PHARMA NORD;9;9;0;100", {"B2;SIROP;9;1;9"}));
  }
  const std::vector<std::string> entries = Entries();
  // Six entries from the samples, the refused update as entry 7 and its cancellation as entry 8.
  ASSERT_EQ(entries.size(), 8u);
  EXPECT_NE(entries[6].find(";UPDATEFACTURE;facture:FA36002="), std::string::npos) << entries[6];
  EXPECT_NE(entries[7].find(";ANNULATION;facture:FA36002="), std::string::npos) << entries[7];
  EXPECT_EQ(fFolder.ReadFile("Data/Factures/FA36002.db").value_or(""), linesBefore);
  // This passes because entry 8 is now the last to name FA36002 and agrees with the files still
  // stored, whereas entry 7 describes content that never reached the disk.
  const THistoryVerification verification = VerifyHistoryOfDataFolder(fForm.fFiles.System());
  EXPECT_TRUE(verification.Ok()) << Joined(verification.fProblems);
}

TEST_F(HistoryTest, EachMonthHasItsFileChainedToThePreviousOneAndACutAppendIsCutOff) {
  platform::TFaultInjectingFileSystem disk;
  // A separate folder keeps these hand-made entries out of the history the form has opened.
  TChangeHistory history(disk, "./Data/Historique-essai");
  ASSERT_TRUE(history.Open());
  ASSERT_TRUE(history.Append({0,
                              "31/01/2027 23:59:59",
                              "10.0.0.5",
                              "UPDATEFACTURE",
                              {{"facture:FA1", {"deleted", "deleted"}}},
                              "",
                              ""}));
  // The disk accepts 20 more bytes, so the February file is created but its first line stops after
  // 20 characters.
  disk.FillDiskAfter(20);
  EXPECT_FALSE(history.Append({0, "01/02/2027 00:00:01", "10.0.0.5", "UPDATEDEVIS", {}, "", ""}));
  disk.Clear();
  // The torn piece is still there after the failed append. The next append has to remove it, or
  // its own line would be stuck to these 20 bytes.
  EXPECT_EQ(fFolder.ReadFile("Data/Historique-essai/historique-2027-02.log").value_or("").size(), 20u);
  ASSERT_TRUE(history.Append({0, "01/02/2027 00:00:02", "10.0.0.5", "UPDATEDEVIS", {}, "", ""}));
  // A clock put back writes into the latest file still.
  ASSERT_TRUE(history.Append({0, "15/01/2027 08:00:00", "10.0.0.5", "UPDATEAVOIR", {}, "", ""}));

  EXPECT_EQ(fFolder.ListFiles("Data/Historique-essai"),
            (std::vector<std::string>{"historique-2027-01.log", "historique-2027-02.log"}));
  const std::vector<std::string> january = fFolder.ReadLines("Data/Historique-essai/historique-2027-01.log");
  const std::vector<std::string> february = fFolder.ReadLines("Data/Historique-essai/historique-2027-02.log");
  ASSERT_EQ(january.size(), 1u);
  // February holds the entry dated 1 February and the one dated 15 January: the file never goes
  // back to an earlier month, which keeps the chain in file order.
  ASSERT_EQ(february.size(), 2u);
  const std::optional<THistoryEntry> first = ParseEntryLine(january[0]);
  const std::optional<THistoryEntry> second = ParseEntryLine(february[0]);
  ASSERT_TRUE(first && second) << february[0];
  // The link crosses from one file to the next, so the January file cannot be dropped unnoticed.
  EXPECT_EQ(second->fPrevious, first->fDigest);
  // The failed append used up no number: the entry that follows the first is 2, not 3.
  EXPECT_EQ(second->fNumber, 2u);
  // The chain reads whole from the files alone.
  TChangeHistory reopened(platform::RealFileSystem(), "./Data/Historique-essai");
  ASSERT_TRUE(reopened.Open());
  // A fresh object has no memory of the appends, so the number 3 must come from the files.
  EXPECT_EQ(reopened.LastEntry()->fNumber, 3u);
  const THistoryVerification verification =
      VerifyHistory(platform::RealFileSystem(),
                    {fForm.FacturesXMLDBMgr.get(), fForm.DevisXMLDBMgr.get(), fForm.AvoirsXMLDBMgr.get()},
                    "./Data/Historique-essai");
  EXPECT_EQ(verification.fEntries, 3u);
  // The test excludes problems mentioning a line and does not ask for Ok(), as the chain is what
  // matters here.
  EXPECT_FALSE(HasProblem(verification, "ligne")) << Joined(verification.fProblems);
}

}  // namespace
