// The main window's life in-process: creation, initialisation, operator actions, closing.
#include "server/borvan_server_unit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "client/gestion_client.h"
#include "platform/operator_notices.h"
#include "server/operator_console.h"
#include "support/index_files.h"
#include "support/window_fixture.h"

namespace {

using namespace std::chrono_literals;

// The form is driven by hand on the test's own thread: a timer or socket of the form acts only
// while a test runs fIo, so a test can look at the state between two steps.
class ServerFormTest : public TWindowTest {
 protected:
  // Runs the loop in short steps until done() holds (at most about ten seconds, for a loaded machine).
  template <typename F>
  bool RunUntil(F done) {
    // done() is asked before each turn, so a condition that already holds costs no wait. restart()
    // comes before each run because a loop that ran out of work stays stopped, and run_for() would
    // then return without handling anything. A turn takes up to about 10 ms plus the 1 ms sleep,
    // hence 1000 turns for some ten seconds.
    for (int i = 0; i < 1000 && !done(); ++i) {
      fIo.restart();
      fIo.run_for(10ms);
      std::this_thread::sleep_for(1ms);  // the loop returns at once when it has nothing to wait for
    }
    // Asked once more, so that a condition met in the last turn still counts. done() must
    // therefore bear being called repeatedly.
    return done();
  }
  std::vector<std::string> MemoLines() const {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < fForm.Gestion_Memo.LineCount(); ++i)
      lines.push_back(fForm.Gestion_Memo.Line(i));
    return lines;
  }
};

TEST_F(ServerFormTest, CreationOpensEverythingAndInitialisationRunsBeforeAnyRequest) {
  ASSERT_TRUE(fForm.FormCreate()) << fForm.StartupError();
  EXPECT_TRUE(fForm.Label1.Caption().starts_with("date du lancement : ")) << fForm.Label1.Caption();
  // The time itself changes with each run, so only its length is compared: 20 characters of text
  // and 19 of date and time make 39.
  EXPECT_EQ(fForm.Label1.Caption().size(), std::string("date du lancement : 14/12/2026 15:35:37").size());
  EXPECT_TRUE(fFolder.Exists("lock"));
  ASSERT_FALSE(platform::OperatorNotices().Pending().empty());
  EXPECT_EQ(platform::OperatorNotices().Pending().front().fText, "DESACTIVE LES TRACES !!");
  ASSERT_TRUE(fForm.GestionComm && fForm.GestionComm->IsConnected());
  EXPECT_EQ(fForm.GestionComm->Port(), fFolder.Port());
  // FormCreate has opened everything, but the loop has not run yet, and the initialisation waits
  // for it.
  EXPECT_FALSE(fForm.IsInitialised());

  // A request already waiting is handled only after the initialisation.
  TGestionClient client("127.0.0.1", fFolder.Port());
  // Sent before the loop's first turn, so the datagram is already waiting when the initialisation
  // and the socket compete for that turn.
  ASSERT_TRUE(client.SendRaw("FOO;early"));
  // Nine lines are the seven of the initialisation and two for the request.
  ASSERT_TRUE(RunUntil(
      [&] { return fForm.GestionComm->PendingDatagrams() == 0 && fForm.Gestion_Memo.LineCount() >= 9; }));
  EXPECT_TRUE(fForm.IsInitialised());
  const std::vector<std::string> memo = MemoLines();
  const std::vector<std::string> initialisation = {"First Load Grille Factures",
                                                   "First Load Grille Devis",
                                                   "First Load Grille Avoir",
                                                   "Construction de la Similarity List",
                                                   "Recherche du Premier Numero de Facture Disponible",
                                                   "Recherche du Dernier Numéro de Devis utilisé",
                                                   "Recherche du Dernier Numéro d'Avoir utilisé"};
  ASSERT_EQ(memo.size(), initialisation.size() + 2);
  for (size_t i = 0; i < initialisation.size(); ++i) EXPECT_EQ(memo[i], initialisation[i]) << "line " << i;
  EXPECT_TRUE(memo[initialisation.size()].ends_with(" -- ID FOO MSG early")) << memo[initialisation.size()];
  EXPECT_EQ(client.ReceiveRaw(2s), "FOO;");

  // Calling the timer's handler by hand stands for a second expiry; the memo must stay at nine
  // lines.
  fForm.Initialisation_TimerTimer();
  EXPECT_EQ(fForm.Gestion_Memo.LineCount(), initialisation.size() + 2) << "the initialisation runs once";
}

// The quote listing is read beside the invoice listing: when it stops the start, the stop is the same,
// and the request log holds the invoice listing's line before its own.
TEST_F(ServerFormTest, AQuoteListingThatStopsTheStartStopsItAfterTheInvoiceListing) {
  // Both records carry DE7001, and this duplicate is what the quote listing refuses.
  fFolder.WriteFile("Data/Devis.xml", index_files::IndexXml("devis", "devis",
                                                            {index_files::Invoice("DE7001", "01/01/2026"),
                                                             index_files::Invoice("DE7001", "02/01/2026")}));
  ASSERT_TRUE(fForm.FormCreate()) << fForm.StartupError();
  // FormCreate leaves its own notice about traces. Acknowledging it first lets the check below
  // expect exactly one notice, that of the stop.
  platform::OperatorNotices().AcknowledgeAll();
  fForm.Initialisation_TimerTimer();
  EXPECT_FALSE(fForm.IsInitialised());
  EXPECT_TRUE(fForm.IsClosed());
  EXPECT_NE(fForm.ExitCode(), 0);
  // Two lines only: the credit note listing and the later steps were not begun.
  EXPECT_EQ(MemoLines(), (std::vector<std::string>{"First Load Grille Factures", "First Load Grille Devis"}));
  ASSERT_EQ(platform::OperatorNotices().Pending().size(), 1u);
  EXPECT_EQ(
      platform::OperatorNotices().Pending()[0].fText,
      "TBorvanServer_Form.FirstLoadGrilleDevis: probleme de taille des listes, doublons ou numeros de devis "
      "vides : JE SORS");
  EXPECT_FALSE(fFolder.Exists("lock"));
}

TEST_F(ServerFormTest, CloseDeletesTheLockAndStopsTheLoop) {
  ASSERT_TRUE(fForm.FormCreate());
  // The close is tested on a window that has finished starting, not on one still waiting for its
  // initialisation.
  ASSERT_TRUE(RunUntil([&] { return fForm.IsInitialised(); }));
  fForm.Close(0);
  EXPECT_TRUE(fForm.IsClosed());
  EXPECT_TRUE(fIo.stopped());
  EXPECT_FALSE(fFolder.Exists("lock"));
  EXPECT_FALSE(fForm.GestionComm->IsConnected());
  // The second close asks for exit code 3, but the code of the first one, 0, is kept.
  fForm.Close(3);
  EXPECT_EQ(fForm.ExitCode(), 0) << "a second close changes nothing";
}

TEST_F(ServerFormTest, BrokenIndexStopsStartUpWithItsName) {
  // Neither element is closed, so the file is not well-formed XML. Start-up must fail in
  // FormCreate itself, with the path of the file in its error, no connection object and no lock
  // left behind.
  fFolder.WriteFile("Data/Avoirs.xml", "<bases><avoirs>");
  EXPECT_FALSE(fForm.FormCreate());
  EXPECT_NE(fForm.StartupError().find("./Data/Avoirs.xml"), std::string::npos) << fForm.StartupError();
  EXPECT_NE(fForm.ExitCode(), 0);
  EXPECT_FALSE(fForm.GestionComm);
  EXPECT_FALSE(fFolder.Exists("lock"));
}

TEST_F(ServerFormTest, OperatorActionsByCaption) {
  fForm.Gestion_Memo.Append("a line");
  EXPECT_TRUE(fForm.RunOperatorAction("Clear"));
  EXPECT_EQ(fForm.Gestion_Memo.LineCount(), 0u);
  // Captions are compared with their case, and a control's name such as Button2 is not accepted in
  // place of a caption.
  EXPECT_FALSE(fForm.RunOperatorAction("clear"));
  EXPECT_FALSE(fForm.RunOperatorAction("Button2"));
}

TEST_F(ServerFormTest, ConsoleRunsOneActionPerLineFromItsInput) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    // The inner block ends the console's life before the read end of the pipe is closed, so the
    // console never holds a closed descriptor. The test closes both ends itself.
    TOperatorConsole console(fIo, fForm, fds[0]);
    console.Start();
    fForm.Gestion_Memo.Append("x");
    testing::internal::CaptureStderr();
    // Actions run in their order: once "Clear" has emptied the memo, the lines before it have run.
    const std::string input = std::string(10000, 'y') + "\nSomething else\n  Clear \r\n";
    // Everything is written before the loop reads any of it, on the same thread, so the input must
    // fit in the pipe's buffer or write() would block. It is about 10,000 bytes, against 64 KiB by
    // default on Linux.
    ASSERT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(fds[1]);
    // The last line is "  Clear " followed by a carriage return, so this also shows that the
    // blanks and the carriage return around a caption are dropped.
    EXPECT_TRUE(RunUntil([&] { return fForm.Gestion_Memo.LineCount() == 0; }));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("Action inconnue : Something else"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("yyyy"), std::string::npos) << "an overlong line is ignored";
  }
  ::close(fds[0]);
}

}  // namespace
