// The indexes' redo journal: its records read back whole or not at all, a start completes an unfinished
// checkpoint and replays what the index files do not hold, and the server keeps the index files, written
// by a thread of their own, exact behind it.
#include "server/index_journal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/fault_injecting_file_system.h"
#include "platform/file_store.h"
#include "platform/files.h"
#include "server/data_files.h"
#include "server/index_checkpoints.h"
#include "server/request_dispatcher.h"
#include "support/scratch_folder.h"
#include "support/window_fixture.h"

namespace {

// Slot 1 stays empty here. The slots follow the order of the files in Recover (invoices, quotes,
// credit notes), which is why recovering these records reports no change for the quotes.
TIndexJournalRecord Record(std::uint64_t aSequence, std::vector<TXMLDBManager::TChange> aFactures,
                           std::vector<TXMLDBManager::TChange> anAvoirs = {}) {
  TIndexJournalRecord record;
  record.fSequence = aSequence;
  record.fChanges[0] = std::move(aFactures);
  record.fChanges[2] = std::move(anAvoirs);
  return record;
}

// Paths holding what a record's own framing uses (digits and ':' after a length, line breaks, NUL).
const TIndexJournalRecord kFirst =
    Record(6, {{false, "factures.facture-code=FA1.societe=A;B\n12:x"}}, {{true, "avoirs.avoir-code=AV1"}});
// The length 31 covers the whole literal, up to its last '='. The NUL is appended as a string of
// its own because a plain literal would end there, and the 9 behind it is lost by a reader that
// takes NUL as an end.
const TIndexJournalRecord kSecond =
    Record(7, {{false, std::string("factures.facture-code=FA2.port=", 31) + std::string(1, '\0') + "9"},
               {true, "factures.facture-code=FA1.port"}});

TEST(IndexJournalTest, RecordsReadBackWholeAndACutOrDamagedTailReadsAsNothing) {
  const std::string base = EncodeIndexJournalBase(5);
  const std::string first = EncodeIndexRecord(kFirst);
  const std::string second = EncodeIndexRecord(kSecond);
  const std::string whole = base + first + second;
  const TIndexJournalText read = ReadIndexJournal(whole);
  EXPECT_TRUE(read.fHasBase);
  EXPECT_EQ(read.fBase, 5u);
  EXPECT_EQ(read.fRecords, (std::vector<TIndexJournalRecord>{kFirst, kSecond}));
  EXPECT_EQ(read.fReadBytes, whole.size());

  // A crash may cut the last record anywhere.
  for (std::size_t cut = base.size() + first.size(); cut < whole.size(); ++cut) {
    // The first cut leaves no byte of the second record, the last one all but its final byte. The
    // read bytes stop at the end of the first record each time, which tells a caller where the
    // usable part of the journal ends.
    const TIndexJournalText torn = ReadIndexJournal(std::string_view(whole).substr(0, cut));
    ASSERT_EQ(torn.fRecords, std::vector<TIndexJournalRecord>{kFirst}) << "cut at " << cut;
    ASSERT_EQ(torn.fReadBytes, base.size() + first.size());
  }
  struct TCase {
    const char* fName;
    std::string fText;
  };
  std::string damaged = whole;
  // Flips one bit behind the record's four leading length bytes, so the length still fits the text
  // and the record has to be refused for its content.
  damaged[base.size() + first.size() + 12] ^= 1;
  // The second case is a well-formed record, refused because it is numbered 6 again where 7 has to
  // come. The third keeps the record's content, but its length bytes ff ff ff 0f reach far beyond
  // the text.
  const std::vector<TCase> cases = {
      {"a byte changed", damaged},
      {"a record that does not follow", base + first + EncodeIndexRecord(Record(6, {{false, "x=y"}}))},
      {"a length past the end", base + first + std::string("\xff\xff\xff\x0f", 4) + second.substr(4)},
  };
  for (const TCase& c : cases) {
    const TIndexJournalText text = ReadIndexJournal(c.fText);
    EXPECT_EQ(text.fRecords, std::vector<TIndexJournalRecord>{kFirst}) << c.fName;
    EXPECT_EQ(text.fReadBytes, base.size() + first.size()) << c.fName;
  }
  const std::string marker =
      EncodeCheckpointMarker(7, {{"./Data/Factures.xml.tmp1_2", "./Data/Factures.xml"}});
  ASSERT_TRUE(ReadCheckpointMarker(marker));
  EXPECT_EQ(ReadCheckpointMarker(marker)->fSequence, 7u);
  EXPECT_FALSE(ReadCheckpointMarker(marker.substr(0, marker.size() - 1)));
  EXPECT_FALSE(ReadCheckpointMarker(first)) << "a record is no marker";
}

// A data folder with three index files and their journal (base 5, then kFirst and kSecond).
class IndexRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fFolder.WriteFile("Data/Factures.xml", "factures 5");
    fFolder.WriteFile("Data/Devis.xml", "devis 5");
    fFolder.WriteFile("Data/Avoirs.xml", "avoirs 5");
    fJournal = EncodeIndexJournalBase(5) + EncodeIndexRecord(kFirst) + EncodeIndexRecord(kSecond);
    fFolder.WriteFile("Data/Index.journal", fJournal);
  }
  TIndexJournalRecovery Recover() {
    return RecoverIndexJournal(fFiles, CONST_INDEX_JOURNAL_FILE, CONST_INDEX_CHECKPOINT_FILE,
                               {CONST_FACTURES_XML, CONST_DEVIS_XML, CONST_AVOIRS_XML});
  }

  TScratchFolder fFolder;
  // The marker's paths start with ./Data, so they resolve inside the scratch folder. Members are
  // built in declaration order and destroyed in reverse, so fFolder exists before this one and
  // outlives it.
  TScopedWorkingDirectory fCwd{fFolder.Root()};
  platform::TFiles fFiles;
  std::string fJournal;
};

TEST_F(IndexRecoveryTest, AnUnfinishedCheckpointIsCompletedAndWhatItHoldsIsNotReplayed) {
  // Killed between its two renames: the invoices are written, the credit notes not yet.
  fFolder.WriteFile("Data/Factures.xml", "factures 6");
  // Factures.xml.tmp77_2 is absent, since its rename was done. Recovery has to take a missing
  // temporary file as a finished step, not as a failure, and go on with the next one.
  fFolder.WriteFile("Data/Avoirs.xml.tmp77_3", "avoirs 6");
  fFolder.WriteFile("Data/Index.checkpoint",
                    EncodeCheckpointMarker(6, {{"./Data/Factures.xml.tmp77_2", "./Data/Factures.xml"},
                                               {"./Data/Avoirs.xml.tmp77_3", "./Data/Avoirs.xml"}}));
  const TIndexJournalRecovery recovery = Recover();
  EXPECT_TRUE(recovery.fFailures.empty());
  // The marker's 6 becomes the base: record 6 is already in the files and is dropped, record 7 is
  // kept for the replay.
  EXPECT_EQ(recovery.fBase, 6u);
  EXPECT_EQ(recovery.fRecords, std::vector<TIndexJournalRecord>{kSecond});
  EXPECT_EQ(fFolder.ReadFile("Data/Avoirs.xml"), "avoirs 6");
  EXPECT_FALSE(fFolder.Exists("Data/Avoirs.xml.tmp77_3"));
  EXPECT_EQ(fFolder.ReadFile("Data/Factures.xml"), "factures 6");
  EXPECT_EQ(fFolder.ReadFile("Data/Index.journal"), EncodeIndexJournalBase(6) + EncodeIndexRecord(kSecond))
      << "the journal holds what is to be replayed";
  EXPECT_TRUE(recovery.Changes(0));
  EXPECT_FALSE(recovery.Changes(1));
}

TEST_F(IndexRecoveryTest, AMarkerThatIsNotWholeOrAlreadyCutIsLeftAlone) {
  const std::string marker =
      EncodeCheckpointMarker(6, {{"./Data/Factures.xml.tmp77_2", "./Data/Factures.xml"}});
  // The second marker is numbered 5 like the journal's base, so its checkpoint had already cut the
  // journal. The temporary file exists in both rounds: it is the marker alone that keeps it from
  // being renamed over the invoices.
  for (const std::string& text :
       {marker.substr(0, marker.size() - 3),
        EncodeCheckpointMarker(5, {{"./Data/Factures.xml.tmp77_2", "./Data/Factures.xml"}})}) {
    fFolder.WriteFile("Data/Factures.xml.tmp77_2", "factures 6");
    fFolder.WriteFile("Data/Index.checkpoint", text);
    const TIndexJournalRecovery recovery = Recover();
    EXPECT_EQ(recovery.fBase, 5u);
    EXPECT_EQ(recovery.fRecords, (std::vector<TIndexJournalRecord>{kFirst, kSecond}));
    EXPECT_EQ(fFolder.ReadFile("Data/Factures.xml"), "factures 5");
    EXPECT_EQ(fFolder.ReadFile("Data/Index.journal"), fJournal) << "nothing to rewrite";
  }
  // A journal cut by a crash loses only its last record, which never had its reply.
  fFolder.WriteFile("Data/Index.journal", fJournal.substr(0, fJournal.size() - 2));
  const TIndexJournalRecovery torn = Recover();
  EXPECT_EQ(torn.fRecords, std::vector<TIndexJournalRecord>{kFirst});
  // The torn bytes have to leave the file too: reading stops at the first record that is not
  // whole, so a record appended behind them would not be read back.
  EXPECT_EQ(fFolder.ReadFile("Data/Index.journal"), EncodeIndexJournalBase(5) + EncodeIndexRecord(kFirst));
  ASSERT_EQ(torn.fNotes.size(), 1u);
}

TEST_F(IndexRecoveryTest, AMarkerNamingOtherFilesStopsTheStart) {
  // Both markers carry 6, beyond the base of 5, so their number alone would not stop them. The
  // first names an .ini file as its source, the second as its target, and each has to give a
  // failure.
  fFolder.WriteFile("Data/Index.checkpoint",
                    EncodeCheckpointMarker(6, {{"./Data/Parametres.ini", "./Data/Factures.xml"}}));
  EXPECT_FALSE(Recover().fFailures.empty());
  fFolder.WriteFile("Data/Index.checkpoint",
                    EncodeCheckpointMarker(6, {{"./Data/x.tmp1_1", "./Data/Parametres.ini"}}));
  EXPECT_FALSE(Recover().fFailures.empty());
  EXPECT_EQ(fFolder.ReadFile("Data/Factures.xml"), "factures 5");
}

// The two requests differ in the date alone, so looking for 02/03/2026 in the index or its file
// tells whether the second one arrived.
const std::string kStored = "FA36001;01/03/2026;0123;PHARMA NORD;30;36;6;100;1;A1;ASPIRINE;1;10;10";
const std::string kChanged = "FA36001;02/03/2026;0123;PHARMA NORD;30;36;6;100;1;A1;ASPIRINE;1;10;10";

class IndexCheckpointsTest : public TWindowTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fForm.FormCreate()) << fForm.StartupError();
    fForm.Initialisation_TimerTimer();
    ASSERT_TRUE(fForm.IsInitialised());
  }
  std::string Send(const std::string& anId, const std::string& aMsg) {
    return DispatchRequest(fForm, anId, aMsg, "10.0.0.5");
  }
  TIndexCheckpoints& Checkpoints() { return *fForm.IndexCheckpoints; }
};

TEST_F(IndexCheckpointsTest, ARefusedRequestLeavesTheIndexAsTheStoredRequestsBeforeItLeftIt) {
  Send("UPDATEFACTURE", kStored);
  Send("UPDATEDEVIS", "DE7001;01/03/2026;0456;PHARMA SUD;1;1;0;1;1;C;c;1;1;1");
  // The two stored requests are not in the index files yet, so undoing the refused one by
  // reloading those files would lose them.
  ASSERT_EQ(Checkpoints().CheckpointedSequence(), 0u) << "the index files are not written yet";
  const std::string stored = fForm.FacturesXMLDBMgr->XMLText();
  {
    platform::TFaultInjectingFileSystem full;
    full.FillDiskAfter(0);
    platform::TScopedFileSystem scoped(fForm.fFiles, full);
    Send("UPDATEFACTURE", kChanged);
  }
  EXPECT_EQ(fForm.FacturesXMLDBMgr->XMLText(), stored);
  EXPECT_NE(fForm.FacturesXMLDBMgr->Get("factures.facture-code=FA36001.date", 1), "02/03/2026");
  // A refused request uses up no number: the next record has to be 3, as a journal record that
  // does not follow its predecessor is not read.
  EXPECT_EQ(Checkpoints().LastSequence(), 2u);
}

TEST_F(IndexCheckpointsTest, TheIndexFilesAreWrittenBehindTheRequestsAndTheJournalCut) {
  Checkpoints().SetCheckpointDelay(std::chrono::milliseconds(0));
  Send("UPDATEFACTURE", kStored);
  Send("UPDATEFACTURE", kChanged);
  Send("UPDATEAVOIR", "AV2001;01/03/2026;0789;PHARMA EST;8;9,6;1;D;d;1;1;1");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Checkpoints().CheckpointedSequence() < 3 && std::chrono::steady_clock::now() < deadline) {
    // An io_context that runs out of work stays stopped and run_one_for then returns at once,
    // hence the restart on each turn. The deadline ends the loop if the files are not written.
    fIo.restart();
    fIo.run_one_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(Checkpoints().CheckpointedSequence(), 3u);
  Checkpoints().Settle();
  RunEventLoop();
  EXPECT_EQ(fFolder.ReadFile("Data/Factures.xml"), fForm.FacturesXMLDBMgr->XMLText());
  EXPECT_EQ(fFolder.ReadFile("Data/Avoirs.xml"), fForm.AvoirsXMLDBMgr->XMLText());
  EXPECT_NE(fFolder.ReadFile("Data/Factures.xml").value_or("").find("02/03/2026"), std::string::npos);
  // The files hold all three requests, so the journal shrinks to its base with no record behind
  // it.
  EXPECT_EQ(fFolder.ReadFile("Data/Index.journal"), EncodeIndexJournalBase(3));
  EXPECT_FALSE(Checkpoints().BehindMs().empty());

  // The next start finds the files exact and nothing to replay.
  fForm.Close(0);
  asio::io_context io;
  TBorvanServer_Form restarted(io);
  ASSERT_TRUE(restarted.FormCreate()) << restarted.StartupError();
  // The numbering goes on from 3 although the journal held no record before the close. Starting
  // again at 0 would give new records numbers that the base already covers.
  EXPECT_EQ(restarted.IndexCheckpoints->LastSequence(), 3u);
  EXPECT_EQ(restarted.FacturesXMLDBMgr->XMLText(), fFolder.ReadFile("Data/Factures.xml"));
}

// After a quiet spell a change is written as soon as the event loop is free; one that follows a
// checkpoint closely waits for the delay, to be gathered with the next changes.
TEST_F(IndexCheckpointsTest, AChangeAfterAQuietSpellIsWrittenAtOnceAndOneRightAfterWaits) {
  // An hour does not pass within the test, so a second write could come only from ignoring the
  // delay. The first change has no earlier checkpoint to wait for.
  Checkpoints().SetCheckpointDelay(std::chrono::hours(1));
  // The order matters: the event loop gets the write going, Settle waits for it, and the second
  // run handles what is left to do on the loop afterwards.
  const auto runReadyWork = [this] {
    RunEventLoop();
    Checkpoints().Settle();
    RunEventLoop();
  };
  Send("UPDATEFACTURE", kStored);
  runReadyWork();
  EXPECT_EQ(Checkpoints().CheckpointedSequence(), 1u);
  EXPECT_EQ(fFolder.ReadFile("Data/Factures.xml"), fForm.FacturesXMLDBMgr->XMLText());
  Send("UPDATEFACTURE", kChanged);
  runReadyWork();
  EXPECT_EQ(Checkpoints().CheckpointedSequence(), 1u) << "written within the delay of the last checkpoint";
  EXPECT_EQ(Checkpoints().LastSequence(), 2u);
}

// A backup waits for the files to hold every change answered before it began.
TEST_F(IndexCheckpointsTest, CheckpointThenCallsBackOnceTheFilesHoldTheChangesBeforeIt) {
  Send("UPDATEFACTURE", kStored);
  Send("UPDATEFACTURE", kChanged);
  std::optional<std::string> atCall;
  // The file is read inside the callback, so the check sees what it held at the moment of the
  // call. A missing file leaves atCall empty as well, and the loop then ends at its deadline.
  Checkpoints().CheckpointThen([&] { atCall = fFolder.ReadFile("Data/Factures.xml"); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!atCall && std::chrono::steady_clock::now() < deadline) {
    fIo.restart();
    fIo.run_one_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(atCall);
  EXPECT_NE(atCall->find("02/03/2026"), std::string::npos) << *atCall;
  EXPECT_EQ(fFolder.ReadFile("Data/Index.journal"), EncodeIndexJournalBase(2));
  bool again = false;
  // The event loop is not run before the check, so the callback must have been called by the time
  // CheckpointThen returns.
  Checkpoints().CheckpointThen([&] { again = true; });
  EXPECT_TRUE(again) << "nothing to write: called at once";
}

}  // namespace
